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

PidData* Controller::LoopPid(TuneLoop loop, double* setpoint) {
    const bool heater = loop == TuneLoop::Heater;
    if (setpoint) *setpoint = heater ? dBakNagrevParam : dSlivParam;
    const PresetRegulator* r = LoopRegulator(heater, heater ? BakMode : SlivMode);
    return r ? &(this->*r->pid) : nullptr;
}

void Controller::ResetLoopPid(TuneLoop loop) {
    double setpoint = 0.0;
    if (PidData* pid = LoopPid(loop, &setpoint)) ResetPid(*pid, setpoint);
}

bool Controller::SetpointInForce(TuneLoop loop, double& inForce) {
    if (!bMonitoring || !(loop == TuneLoop::Heater ? bBakEnable : bSlivEnable)) return false;
    if (pRelay && RelayLoop == loop) return false;
    const PidData* pid = LoopPid(loop);
    if (!pid) return false;
    inForce = pid->SeVal;
    return true;
}

bool Controller::ApplySetpoint(TuneLoop loop) {
    double inForce = 0.0, setpoint = 0.0;
    if (!SetpointInForce(loop, inForce)) return false;
    PidData* pid = LoopPid(loop, &setpoint);
    const PidLog& last = loop == TuneLoop::Heater ? PidBakLog : PidClapLog;
    ChangeSetpoint(*pid, setpoint, last.CuVal, last.Res);
    return true;
}

void Controller::ReleaseRelay() {
    if (!pRelay) return;
    RelayTuner* relay = pRelay;
    pRelay = nullptr;
    double setpoint = 0.0;
    PidData* pid = LoopPid(RelayLoop, &setpoint);
    if (!pid) return;
    ResetPid(*pid, setpoint);
    // A finished experiment knows the output that holds the process: the integral starts there,
    // so the regulator takes over without a bump (a reset integral alone drops the output to the
    // proportional term, and a tuned slow integral needs hours to climb back). An aborted one
    // leaves the plain reset: less output, the safe side after an alarm or a band abort.
    if (relay->GetState() == RelayTuner::State::Done) {
        double v = relay->MeanOutput();
        if (v > pid->dHLim) v = pid->dHLim;
        if (!(v >= pid->dLowLim)) v = pid->dLowLim;
        pid->Int = v;
    }
}

// The one place an experiment takes a loop over: it replaces the regulator's output and nothing
// after it, so the over-temperature cuts and the valve timing act on the relay's output as on
// the regulator's. The regulator does not step meanwhile (no wind-up).
double Controller::RegulatorOutput(TuneLoop loop, PidData& pid, double value, PidLog& log) {
    bTickPidStep_[static_cast<int>(loop)] = true;
    if (pRelay && RelayLoop == loop) {
        if (pRelay->Running()) {
            const double out = pRelay->Step(value);
            if (pRelay->Running()) {
                const double delta = pid.bOutInverse ? value - pid.SeVal : pid.SeVal - value;
                log = PidLog{value, pid.SeVal, delta, 0.0, 0.0, 0.0, out};
                if (PidShowDlg) PidShowDlg->ShowValues(pid, value, 0.0, 0.0, out);
                return out;
            }
        }
        // Ended (on this tick or before it): the regulator has the loop again from this tick on.
        ReleaseRelay();
    }
    const double out = CalcPid(pid, value, log, PidShowDlg);
    double& mean = dLoopOutMean[static_cast<int>(loop)];
    mean += (out - mean) / 55.0;
    return out;
}

void Controller::RegulateBak() {
    const double tank = TempAt(Virt_TBak_Num) * 0.0625;
    double out = 0.0;
    switch (BakMode) {
        case 1:  // power in percent, no regulator
            out = dBakNagrevParam;
            PidBakLog = PidLog{};
            break;
        case 2:
            out = RegulatorOutput(TuneLoop::Heater, PBak_Pid, TankPressure(AdcAt(VirtPBak_AdcNum)),
                                  PidBakLog);
            break;
        case 3:
            out = RegulatorOutput(TuneLoop::Heater, TBak_Pid, tank, PidBakLog);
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

// A regulator whose output low limit lies above its high one holds its output at a limit whatever
// the value: its loop is not switched on, and the window says which regulator it is.
bool Controller::RefuseCrossedLimits(bool heater) {
    const PresetRegulator* r = LoopRegulator(heater, heater ? BakMode : SlivMode);
    if (!r) return false;
    const PidData& pid = this->*r->pid;
    if (!(pid.dOutLLim > pid.dOutHLim)) return false;
    const int id = heater ? IDC_BAK_ENABLE : IDC_SLIV_ENABLE;
    (heater ? bBakEnable : bSlivEnable) = 0;
    Form.Check[id] = 0;
    ShowControl(id);
    if (view)
        view->MessageBox(
            CFormat("%s: нижний предел выхода %g выше верхнего %g; регулирование не "
                    "включено",
                    r->title, pid.dOutLLim, pid.dOutHLim));
    return true;
}

void Controller::OnBakEnable() {
    ReadParamsFromDialog();
    if (bBakEnable && RefuseCrossedLimits(true)) return;
    if (bBakEnable) {
        ResetLoopPid(TuneLoop::Heater);
    } else {
        if (pRelay && RelayLoop == TuneLoop::Heater) pRelay->Abort("the loop was switched off");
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
            d = RegulatorOutput(TuneLoop::DrawOff, TClapan_Pid, tdef, PidClapLog);
            break;
        case 3:
            d = RegulatorOutput(TuneLoop::DrawOff, TClapan_Pid, tcol, PidClapLog);
            break;
        case 4:  // the raw readings are subtracted first, then scaled
            d = RegulatorOutput(TuneLoop::DrawOff, TClapan_Pid, (rawCol - rawDef) * 0.0625,
                                PidClapLog);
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
    if (bSlivEnable && RefuseCrossedLimits(false)) return;
    if (bSlivEnable) {
        ResetLoopPid(TuneLoop::DrawOff);
    } else {
        if (pRelay && RelayLoop == TuneLoop::DrawOff) pRelay->Abort("the loop was switched off");
        SendPowerChan(Virt_SlivClapPowNum, kLastValveChannel, 0);
    }
}
