#pragma once
// The controller state of the main window and everything that works on it: the transfers to and
// from the form, the monitoring cycle, both regulation loops, the data log and the handlers that
// are logic. No Qt: the window, the headless monitor and the tests drive the same object.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller/DataLog.h"
#include "controller/Loop.h"
#include "controller/LoopControl.h"
#include "controller/MainForm.h"
#include "controller/TickRecord.h"
#include "controller/View.h"
#include "device/Records.h"
#include "regulation/Brez.h"
#include "regulation/Pid.h"
#include "regulation/RelayTuner.h"
#include "settings/ModeParams.h"

class Kr52hrd;
class ProfileStore;

constexpr int kMonitorTimerId = 101;
constexpr int kMonitorPeriodMs = 1100;
constexpr int kLastHeaterChannel = 3;
constexpr int kLastValveChannel = 5;  // 4 and 5 are the contrast and backlight bytes

class Controller : public SensAssignment, public ModeParams, public BrezState, public LoopControl {
public:
    // Every default, then the sensor assignment from the profile (all or nothing).
    Controller(ProfileStore& profile, Kr52hrd* hrd, View* view);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Links.
    PidObserver* PidShowDlg = nullptr;  // the live-values window, when there is one
    Kr52hrd* pHrd;
    View* view;
    ProfileStore& profile;

    // Device images; the defaults stand until the first read.
    PowerData Power{{0, 10, 20, 30}, 40, 50};
    AdcData Adc{{32, 64, 96, 128}};
    TemperatureData Temp{{10, 11, 12, 13}};

    // Set by the first successful read of each block in this session; until then the images
    // hold defaults that were never measured.
    int bPowerKnown = 0, bAdcKnown = 0, bTempKnown = 0;

    // Display values, recomputed by every transfer to the window.
    double DispTDef = 0, DispTCol = 0, DispTBak = 0, DispPBak = 0;

    // Run-time state of the monitoring cycle.
    int bMonitoring = 0;
    int iTickNum = 0;
    int NumCycles = 0;
    int iLinkRetries = 3;
    int bTickBusy = 0;
    int bSlivEnable = 0;
    int bBakEnable = 0;

    // Data log.
    int bFileWrite = 0;
    int iOutType = 0;
    int bParamOut = 0;
    std::unique_ptr<DataLog> DataFile;  // none while closed
    std::string DataFileName = "DataLog.txt";
    std::string DataFileError;  // the OS reason of the last failed open
    // The process holding the file of the last failed open (-1 not known), 0 when none did.
    int iDataFileHolder = 0;
    DataLogHooks LogHooks;  // for the files opened from now on (tests, benchmarks)
    // The last closed file: records not written, and the reason of its last failure.
    long long iLogLost = 0;
    std::string LogLostReason;
    std::string LogLine, LogPart;
    std::time_t StartTime = 0, StopTime = 0;

    // Values of the current cycle.
    double TBak = 0, PBak = 0, TDef = 0, TCol = 0;
    int PowBak = 0;
    int PowCol = 0;
    PidLog PidBakLog, PidClapLog;
    ::BrezLog BrezLog;

    // View state.
    std::string StatusText = "Отключен";
    std::string InfoText;
    MainForm Form;

    // The wall clock; tests replace it.
    std::function<std::time_t()> Now;
    // The clock of the tick records (a rehearsal on the simulated column puts its own here).
    std::function<std::chrono::system_clock::time_point()> ClockNow;

    // The last value a loop (its regulation or its enable handler) sent to each channel in this
    // session; -1 where no loop has sent anything.
    int iLoopSent[6] = {-1, -1, -1, -1, -1, -1};
    // Which loop sent iLoopSent[channel]: kSentByHeater, kSentByValve, or -1.
    static constexpr int kSentByHeater = 0, kSentByValve = 1;
    int iLoopSentBy[6] = {-1, -1, -1, -1, -1, -1};

    // Listeners of the tick records, called in the order registered; not owned.
    void AddTickListener(TickListener* listener);
    void RemoveTickListener(TickListener* listener);
    // Asks for one SetBeep from the cycle, sent at the end of the next successful tick (after its
    // regulation steps, its log record and its listeners): at the end of the running tick when a
    // listener asks while that tick's record is handed out. A tick sends at most one; switching
    // monitoring on or off drops a request not yet sent. A failed SetBeep is traced by the
    // device link and costs no link retry.
    void RequestBeep() { bBeepRequested_ = true; }
    // The record the listeners were last given.
    const TickRecord& LastTickRecord() const { return lastRecord_; }

    // Transfers. UpdateData(false) cannot fail; UpdateData(true) validates all or nothing and
    // reports the failing control through the view.
    bool UpdateData(bool bSaveAndValidate);
    void ReadParamsFromDialog();
    void EnableControls(bool on);

    // The units the values are shown in (section "SensParams", read at construction).
    SensUnits Units;

    // Sensor assignment (section "SensParams").
    bool LoadSensParams();
    bool SaveSensParams();

    // For code without a window: each sets its box in the form, shows it in the view and runs the
    // box's handler, as a click on it does.
    void SetMonitoring(bool on);
    void SetLoop(Loop loop, bool on) override;
    // The data log at `level` (0..2), with the parameter summary or not, to the file the view's
    // save dialog answers; true when it is open.
    bool OpenLog(int level, bool params);
    void CloseLog();
    // The loop's box as the view shows it.
    bool LoopBoxChecked(Loop loop) override;

    // Monitoring cycle.
    void SetLamps(int tank, int def, int col);
    void OnMonitorSwitch();
    void OnRestart();
    void MonitorTick(int timerId);
    bool StopPending() const { return bStopPending_; }

    // An experiment that replaces one loop's regulator output while it runs (the auto-tuner's
    // relay); the cuts after that output act exactly as in regulation. Not owned; nullptr when
    // none. The loop is handed back (ReleaseRelay) on the tick the relay ends, or by its owner.
    RelayTuner* pRelay = nullptr;
    Loop RelayLoop = Loop::Heater;
    // A running mean (about a minute) of each loop's regulator output, indexed by Loop: the
    // relay's base level. A regulator that swings between its limits has no single output that
    // stands for the level the process needs; its mean does.
    double dLoopOutMean[2] = {0.0, 0.0};
    // Ends the takeover: the loop's regulator of the mode in force is reset at its setpoint, as
    // switching the loop on does.
    void ReleaseRelay();
    // The regulator of `loop` in the mode in force, with its setpoint parameter; nullptr when the
    // mode has none.
    PidData* LoopPid(Loop loop, double* setpoint = nullptr);
    // Resets the loop's regulator, when its mode has one, to the loop's parameter.
    void ResetLoopPid(Loop loop);
    // The setpoint `loop`'s regulator works to while it runs (monitoring on, the loop switched on
    // in a mode with a regulator, no tuning holding it); false otherwise. The regulator takes its
    // setpoint parameter when the loop is switched on; a later change waits for ApplySetpoint.
    bool SetpointInForce(Loop loop, double& inForce);
    // The running regulator of `loop` takes the loop's setpoint parameter now, without a bump:
    // the output stays where its last step left it (the integral takes up the difference), and
    // nothing is sent until the next tick regulates. False when SetpointInForce is.
    bool ApplySetpoint(Loop loop);

    // Regulation.
    void RegulateBak();
    void OnBakEnable();
    // Switching a loop on whose regulator has crossed output limits is refused (unchecked, with a
    // message naming the regulator); true then.
    bool RefuseCrossedLimits(bool heater);
    void RegulateSliv();
    void OnSlivEnable();
    // A loop switched off as its user would: the box cleared, the view told, the enable handler
    // run (0 sent at once). Nothing when the loop is off.
    void SwitchBakOff();
    void SwitchSlivOff();
    // A preset was loaded into the parameter set: the window shows it, and a loop whose mode it
    // set to 0 while the loop is on is switched off through its handler (0 sent at once).
    void OnPresetLoaded();

    // Data log.
    void OnDataFileSwitch();
    bool DataFileOpen() const;
    // Tells the view once for each failure episode of the open file that it has not been told of.
    void CheckDataLog();

    // Handlers of the main window that are logic.
    void OnPowerRead();    // 1006
    void OnAdcRead();      // 1004
    void OnTempRead();     // 1005
    void OnPowerWrite();   // 1029
    void OnEepromWrite();  // 1057
    // 1051 "Запомнить": 1 stored, 0 the profile refused a write, -1 a field was refused and
    // nothing was stored.
    int OnSaveSens();
    void OnSlivModeChange();  // 1023
    void OnBakModeChange();   // 1026
    bool OnOK();              // validated transfer; true when the window may close
    // The regulator the "ПИД параметры" buttons edit in the current mode, with the dialog's
    // title; nullptr when the mode has none ("Нет ПИД в этом режиме").
    PidData* PidClapTarget(std::string& title);
    PidData* PidBakTarget(std::string& title);

private:
    // The form from the state, without telling the view (also used by the constructor).
    void PrepareForm();
    const std::string& RealFieldText(int id, double value);
    // Stores one control's new form value and tells the view.
    void ShowControl(int controlId);
    // Steps 1 to 5 of the monitoring switch for a checkbox state of `on`.
    void SwitchMonitoring(bool on);
    // A switch asked for while a tick ran, done when that tick has ended.
    void FinishPendingSwitch();
    void MonitorTickSteps();
    // The tick's three reads, always all three in order; false when one failed or the
    // thermometers gave no reading (the first failure is the tick's reason).
    bool ReadTickRecords();
    // Each loop's regulation step, or its rest values when it is switched off.
    void RegulateLoops();
    // After three good reads: true when the word of an assigned thermometer is no reading; the
    // loops that depend on it then get 0 and the tick fails (see the definition).
    bool ImplausibleThermometers();
    // Queues text for the open data log and reports a new failure episode.
    void WriteLog(const std::string& text, bool bRecord = false);
    // Closes the open data log (waiting a few seconds at most), reports a failure of the close
    // or of the last pieces, and keeps the totals in iLogLost and LogLostReason.
    void CloseDataFile();
    // WritePowerChanData when `channel` is within 0..lastChannel and there is a device; the
    // heater's calls give kLastHeaterChannel, the valve's kLastValveChannel.
    void SendPowerChan(int channel, int lastChannel, int value);
    // The regulator's output of one regulated step, or the relay's while it has the loop.
    double RegulatorOutput(Loop loop, PidData& pid, double value, PidLog& log);
    // Readings by a state index; an index outside the table reads 0.
    int TempAt(int index) const;
    unsigned AdcAt(int index) const;
    // The tank pressure from a word of its ADC input through the shift and the multiplier: the
    // cycle's and the regulator's from the whole word, the window's from the word >> 5.
    double TankPressure(unsigned word) const;

    // The status text to the form and the view; between ticks also to the listeners.
    void SetStatus(const std::string& text);
    // Fills and hands out one record.
    void EmitRecord(TickRecord::Kind kind);

    // The buzzer at the end of a successful tick.
    void SendBeep();

    std::vector<TickListener*> listeners_;
    // The last text of each real field of the form and the value it was made of.
    struct MemoText {
        std::uint64_t bits = 0;
        bool bSet = false;
        std::string text;
    };
    std::map<int, MemoText> realTexts_;
    TickRecord lastRecord_;
    std::string tickFailReason_;                 // the first failure of the running tick
    double tickBadThermo_[3] = {NAN, NAN, NAN};  // TickRecord::BadThermo of the running tick
    int iTickHeaterSent_ = -1, iTickValveSent_ = -1;
    // Which regulators stepped on the running tick, and on the last successful one.
    bool bTickPidStep_[2] = {false, false}, bLastPidStep_[2] = {false, false};
    bool bInTick_ = false;
    bool bBeepRequested_ = false;
    bool bStopPending_ = false;
    int iLogEpisodesSeen_ = 0;
};
