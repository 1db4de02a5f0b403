// The monitoring cycle: switching it on and off, the restart, one tick, and the data log's
// switch and call points.
#include <cmath>

#include "controller/Controller.h"
#include "controller/DataLog.h"
#include "device/Kr52hrd.h"
#include "settings/CNumber.h"

namespace {

// The box's thermometers report in 1/16 K steps, and the 1-wire digital thermometers with that
// resolution (the DS18B20 kind) measure -55..+125 degC. A word outside that range is no reading
// of a thermometer, whatever the checksum said: the bytes of another frame, misaligned.
constexpr int kThermoLowestWord = -55 * 16;
constexpr int kThermoHighestWord = 125 * 16;

bool ThermometerWord(int word) { return word >= kThermoLowestWord && word <= kThermoHighestWord; }

}  // namespace

std::string ImplausibleThermometerText(int which, double degrees) {
    // The lamps' captions, which the alarms use too.
    static const char* const kCaption[3] = {"Тбака", "Тдеф", "Ткол"};
    return CFormat("Датчик %s: недостоверное значение %.2f",
                   kCaption[which >= 0 && which < 3 ? which : 0], degrees);
}

void Controller::OnMonitorSwitch() {
    // The validation prompt of a tick lets the window's handlers in; a switch made then must not
    // interleave with the tick, so it is done when the tick ends.
    if (bTickBusy) {
        bStopPending_ = true;
        return;
    }
    if (view) view->FormFromControls(Form);
    SwitchMonitoring(Form.GetCheck(IDC_MONITOR) != 0);
}

void Controller::FinishPendingSwitch() {
    bStopPending_ = false;
    if (view) view->FormFromControls(Form);
    const bool on = Form.GetCheck(IDC_MONITOR) != 0;
    // Unticked and ticked again while the tick ran: the run is stopped and started again, so
    // the data log keeps both frame lines.
    if (bMonitoring) SwitchMonitoring(false);
    if (on) SwitchMonitoring(true);
}

void Controller::SwitchMonitoring(bool on) {
    bMonitoring = on ? 1 : 0;
    bBeepRequested_ = false;
    bLastPidStep_[0] = bLastPidStep_[1] = false;  // no setpoint in force before a step
    ReadParamsFromDialog();
    const std::time_t now = Now ? Now() : std::time(nullptr);
    if (bMonitoring) {
        iLinkRetries = 3;
        iTickNum = 0;
        BrezRunStart(*this, iBrezPeriod);  // a period below 1 is timed as 1
        if (view) view->ShowPidWindow(true);
        EnableControls(false);
        // The regulators of the selected modes, whatever the enable flags.
        ResetLoopPid(Loop::Heater);
        ResetLoopPid(Loop::DrawOff);
        StartTime = now;
        if (DataFile) {
            WriteLog(LogStartLine(StartTime));
            if (bParamOut) WriteLog(FormatParamsSummary(static_cast<ModeParams&>(*this), iOutType));
            LogLine = LogHeader(iOutType);
            WriteLog(LogLine);
        }
    } else {
        if (view) view->ShowPidWindow(false);
        EnableControls(true);
        StopTime = now;
        if (DataFile) WriteLog(LogStopLine(StopTime));
        SetLamps(-1, -1, -1);
        // No tick is in progress here: a switch made during a tick waits for its end.
    }
    SetStatus(bMonitoring ? "Запуск..." : "Остановлен");
}

void Controller::OnRestart() {
    if (!bMonitoring) return;
    iLinkRetries = 3;
    SetStatus("Запуск...");
}

void Controller::MonitorTick(int timerId) {
    if (timerId != kMonitorTimerId || bTickBusy) return;
    if (!bMonitoring || iLinkRetries <= 0) return;
    bTickBusy = 1;
    bInTick_ = true;
    tickFailReason_.clear();
    for (double& v : tickBadThermo_) v = NAN;
    iTickHeaterSent_ = iTickValveSent_ = -1;
    bTickPidStep_[0] = bTickPidStep_[1] = false;
    const int cyclesBefore = NumCycles;
    MonitorTickSteps();
    bInTick_ = false;
    const bool ok = NumCycles != cyclesBefore;
    EmitRecord(ok ? TickRecord::Kind::Tick : TickRecord::Kind::Failed);
    // The buzzer after the regulation steps: asked for by a listener of this tick's record (the
    // alarm lifecycle at an onset: heard at once) or between ticks.
    if (ok && bBeepRequested_) SendBeep();
    bTickBusy = 0;
    if (bStopPending_) FinishPendingSwitch();
}

void Controller::MonitorTickSteps() {
    iTickNum = iTickNum + 1;

    if (!UpdateData(true)) {
        tickFailReason_ = "invalid data in the window";
        SetStatus("Ошибка данных");
        iLinkRetries = 0;
        return;
    }

    if (!ReadTickRecords()) {
        iLinkRetries = iLinkRetries - 1;
        if (iLinkRetries <= 0) SetStatus("Ошибка связи");
        return;
    }

    iLinkRetries = 3;
    const int cycle = NumCycles;
    NumCycles = NumCycles + 1;
    SetStatus("NumCycles=" + CFormatInt(cycle));

    TBak = TempAt(Virt_TBak_Num) * 0.0625;
    PBak = TankPressure(AdcAt(VirtPBak_AdcNum));
    TDef = TempAt(Virt_TDef_Num) * 0.0625;
    TCol = TempAt(Virt_TCol_Num) * 0.0625;

    SetLamps(TBak >= dBakTMax ? 1 : 0, -2, -2);
    SetLamps(-2, TDef >= dSlivTDefMax ? 1 : 0, -2);
    SetLamps(-2, -2, TCol >= dSlivTColMax ? 1 : 0);

    RegulateLoops();

    UpdateData(false);
    if (bFileWrite && DataFile) {
        LogLine.clear();  // its buffer is reused from tick to tick
        AppendLogRecord(LogLine, iOutType, iTickNum, TBak, PBak, TDef, TCol, PowBak, PowCol,
                        PidBakLog, PidClapLog, BrezLog);
        WriteLog(LogLine, true);
    }
}

bool Controller::ReadTickRecords() {
    // A read fills its record only on success.
    const TemperatureData tempBefore = Temp;
    const int tempKnownBefore = bTempKnown;
    int failures = 0;
    auto noteFailure = [&](const char* what) {
        if (++failures == 1)
            tickFailReason_ = !pHrd                       ? std::string("no device")
                              : pHrd->LastError().empty() ? std::string(what)
                                                          : pHrd->LastError();
    };
    if (!pHrd || !pHrd->ReadPowerData(Power))
        noteFailure("ReadPowerData failed");
    else
        bPowerKnown = 1;
    if (!pHrd || !pHrd->ReadAdcData(Adc))
        noteFailure("ReadAdcData failed");
    else
        bAdcKnown = 1;
    if (!pHrd || !pHrd->ReadTemperatureData(Temp))
        noteFailure("ReadTemperatureData failed");
    else
        bTempKnown = 1;
    if (failures == 0 && ImplausibleThermometers()) {
        // Not a reading: the window and the regulators keep the words of the last good one.
        Temp = tempBefore;
        bTempKnown = tempKnownBefore;
        failures = 1;
    }
    return failures == 0;
}

void Controller::RegulateLoops() {
    if (bBakEnable) {
        RegulateBak();
    } else {
        PowBak = 0;
        PidBakLog = PidLog{};
    }
    if (bSlivEnable) {
        RegulateSliv();
    } else {
        PowCol = 0;
        PidClapLog = PidLog{};
        BrezLog.Set = 0;
        BrezLog.Tim = 0;
        BrezLog.Sum = 0.0;
    }
}

// A word of an assigned thermometer that no thermometer can give is never a value, a lamp or a
// log record. The loops that cut (or regulate) on that thermometer cannot see their cut on this
// tick, so unlike any other failed tick this one sends them 0: the heater for the tank's, the
// valve for the dephlegmator's or the column's, each where its mode sends power. Otherwise the
// tick fails as a failed read does, and its record names the thermometers for the alarm.
bool Controller::ImplausibleThermometers() {
    const int index[3] = {Virt_TBak_Num, Virt_TDef_Num, Virt_TCol_Num};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        const int word = TempAt(index[i]);
        if (ThermometerWord(word)) continue;
        tickBadThermo_[i] = word * 0.0625;
        if (!any) tickFailReason_ = ImplausibleThermometerText(i, tickBadThermo_[i]);
        any = true;
    }
    if (!any) return false;
    if (!std::isnan(tickBadThermo_[0]) && bBakEnable && BakMode >= 1 && BakMode <= 3)
        SendPowerChan(VirtPBak_PowNum, kLastHeaterChannel, 0);
    if ((!std::isnan(tickBadThermo_[1]) || !std::isnan(tickBadThermo_[2])) && bSlivEnable &&
        SlivMode >= 1 && SlivMode <= 4)
        SendPowerChan(Virt_SlivClapPowNum, kLastValveChannel, 0);
    return true;
}

void Controller::SendBeep() {
    bBeepRequested_ = false;
    if (!pHrd) return;
    pHrd->SetBeep();  // its failure is traced by the link; the cycle does not count it
}

void Controller::OnDataFileSwitch() {
    ReadParamsFromDialog();
    auto closeSwitch = [this] {
        CloseDataFile();
        bFileWrite = 0;
        Form.Check[IDC_FILE_WRITE] = 0;
        ShowControl(IDC_FILE_WRITE);
    };
    if (!bFileWrite) {
        CloseDataFile();
        Form.Enabled[IDC_OUT_TYPE] = true;
        ShowControl(IDC_OUT_TYPE);
        return;
    }
    std::string path = DataFileName;
    const SaveFileRequest request{"Запись данных в текстовый файл",
                                  "Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*||", "txt",
                                  DataFileName, true};
    if (!view || !view->AskSaveFile(request, path)) {
        closeSwitch();
        return;
    }
    DataFileName = path;
    CloseDataFile();  // a file still open (asked again without switching off) is closed first
    iDataFileHolder = 0;
    DataFile = DataLog::Open(DataFileName, DataFileError, LogHooks, &iDataFileHolder);
    if (!DataFile) {
        // A log another program writes is said as such: two writers would tear each other's lines.
        if (view)
            view->MessageBox(iDataFileHolder != 0 ? DataFileError
                                                  : CFormat("Error open %s", DataFileName.c_str()));
        closeSwitch();
        return;
    }
    iLogEpisodesSeen_ = 0;
    iLogLost = 0;
    LogLostReason.clear();
    Form.Enabled[IDC_OUT_TYPE] = false;
    ShowControl(IDC_OUT_TYPE);
}
