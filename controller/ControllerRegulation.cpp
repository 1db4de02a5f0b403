// The heater and draw-off loops and their enable check boxes.
#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "settings/CNumber.h"

namespace {

// A percentage held within 0..100; NaN gives 0.
double HoldPercent(double v) {
    if (v > 100.0) v = 100.0;
    if (!(v >= 0.0)) v = 0.0;
    return v;
}

}  // namespace

void Controller::RegulateBak() {
    const double tank = TempAt(Virt_TBak_Num) * 0.0625;
    double out = 0.0;
    switch (BakMode) {
        case 1:  // power in percent, no regulator
            out = dBakNagrevParam;
            PidBakLog = PidLog{};
            break;
        case 2: {
            const double pressure =
                (static_cast<double>(AdcAt(VirtPBak_AdcNum)) - dAdcPBakShift) * dAdcPBakMult;
            out = CalcPid(PBak_Pid, pressure, PidBakLog, PidShowDlg);
            break;
        }
        case 3:
            out = CalcPid(TBak_Pid, tank, PidBakLog, PidShowDlg);
            break;
        default:  // 0, and a mode outside the table
            PowBak = 0;
            return;
    }
    // The over-temperature cut, measured at the tank in every mode.
    if (!(tank < dBakTMax)) out = 0.0;
    // Held within 0..100 before it is cut to a whole percent: the byte sent is PowBak.
    PowBak = static_cast<int>(HoldPercent(out));
    SendPowerChan(VirtPBak_PowNum, kLastHeaterChannel, PowBak);
    if (BakMode == 3) {
        InfoText = CFormat("d=%6.2f Virt_TBak_Num=%d VirtPBak_PowNum=%d", out, Virt_TBak_Num,
                           VirtPBak_PowNum);
        Form.Text[IDC_INFO] = InfoText;
        ShowControl(IDC_INFO);
    }
}

void Controller::OnBakEnable() {
    ReadParamsFromDialog();
    if (bBakEnable) {
        if (BakMode == 2)
            ResetPid(PBak_Pid, dBakNagrevParam);
        else if (BakMode == 3)
            ResetPid(TBak_Pid, dBakNagrevParam);
    } else {
        SendPowerChan(VirtPBak_PowNum, kLastHeaterChannel, 0);
    }
}

void Controller::RegulateSliv() {
    const bool periodStart = BrezTimerUpdate(*this, bBrezenhem, iBrezPeriod, BrezLog);
    const int rawDef = TempAt(Virt_TDef_Num);
    const int rawCol = TempAt(Virt_TCol_Num);
    const double tdef = rawDef * 0.0625;
    const double tcol = rawCol * 0.0625;
    double d = 0.0;
    switch (SlivMode) {
        case 1:  // valve opening in percent, no regulator
            d = HoldPercent(dSlivParam);
            PidClapLog = PidLog{};
            break;
        case 2:
            d = CalcPid(TClapan_Pid, tdef, PidClapLog, PidShowDlg);
            break;
        case 3:
            d = CalcPid(TClapan_Pid, tcol, PidClapLog, PidShowDlg);
            break;
        case 4:  // the raw readings are subtracted first, then scaled
            d = CalcPid(TClapan_Pid, (rawCol - rawDef) * 0.0625, PidClapLog, PidShowDlg);
            break;
        default:  // 0, and a mode outside the table: only the timer runs
            return;
    }
    int valve = BrezValveDecision(*this, bBrezenhem, iBrezPeriod, periodStart, d, BrezLog);
    if (!(tdef < dSlivTDefMax))
        valve = 0;
    else if (!(tcol < dSlivTColMax))
        valve = 0;
    PowCol = valve;
    SendPowerChan(Virt_SlivClapPowNum, kLastValveChannel, valve);
}

void Controller::OnSlivEnable() {
    ReadParamsFromDialog();
    if (bSlivEnable) {
        if (SlivMode >= 2 && SlivMode <= 4) ResetPid(TClapan_Pid, dSlivParam);
    } else {
        SendPowerChan(Virt_SlivClapPowNum, kLastValveChannel, 0);
    }
}
