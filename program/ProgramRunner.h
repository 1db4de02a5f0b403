#pragma once
// Runs a RunProgram on a monitoring controller. A listener of the tick records that only keeps
// the latest one; Step(), called by the front end after each tick on its own thread (between
// ticks, never within one), takes the decisions: it never waits and does no I/O but the box's
// (the loops' operations, and the switch-off at the end).
//
// It drives the loops only through the controller's own operations: mode, parameter and enable
// switch, as a user does. While monitoring runs a loop's mode and setpoint change in one
// operation that switches the mode and restarts its regulator bumplessly at the stage's
// setpoint (SetLoopRegulation). Every cut of the cycle stays in force.
//
// What stops it: a link or data halt, the tank over-temperature and the lifecycle's alarm of
// lost dephlegmator cooling end the program (heater and valve off and confirmed through
// SwitchOffAndConfirm); the flooding alarm lowers the heater's power by the program's step and
// holds it; any other alarm not acknowledged holds it (valve closed, heater as its stage has
// it) until Resume; a hold longer than the program's dHoldMaxMin ends it; a stage's maximum
// time ends it. It never starts by itself and, once ended, never resumes: a new Start is the
// operator's. Whatever way it ends, the loops' modes and parameters and Bresenham's switch and
// period are given back as they were at Start (the loops stay off).
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "controller/Controller.h"
#include "controller/SwitchOff.h"
#include "controller/TickRecord.h"
#include "program/RunProgram.h"

class AlarmLifecycle;

// One loop switched to `mode` with `param` and switched on (monitoring on): a regulator of the
// mode restarts at `param` as its setpoint with its output held at the loop's last output.
// False when the loop could not be switched on (its enable handler refused it).
bool SetLoopRegulation(Controller& c, Loop loop, int mode, double param);

struct ProgramEvent {
    enum class Type { StageStarted, StageEnded, Held, Resumed, Ended };
    Type Event = Type::StageStarted;
    int iStage = 0;        // index into the program's stages
    std::string Stage;     // its kind's name
    std::string Reason;    // one word: "start", "rise", "held", "volume", "time-limit", ...
    double dVolumeMl = 0;  // that stage's drawn volume so far
};

// "PROGRAM STAGE heads started start volume=0.0 mL"; for Held/Resumed
// "PROGRAM HOLD alarm" / "PROGRAM RESUME operator"; for Ended the summary (ProgramSummary).
std::string FormatProgramEvent(const ProgramEvent& e);

class ProgramRunner : public TickListener {
public:
    enum class State { Idle, Running, Holding, Ended };

    // `alarms` (optional): the lifecycle whose unacknowledged alarms hold the program and whose
    // cooling and flooding alarms it answers; without one only the tick record's own halts and
    // the tank's limit end it.
    explicit ProgramRunner(Controller& c, AlarmLifecycle* alarms = nullptr);

    // The switch-off at the end; SwitchOffAndConfirm with its defaults when empty.
    std::function<SwitchOffResult()> SwitchOff;
    // Seconds on the run's clock (a rehearsal's virtual one); the records' time when empty.
    std::function<double()> ClockS;
    // Every event, from Start, Step and the operations, on the caller's thread.
    std::function<void(const ProgramEvent&)> OnEvent;

    // Needs monitoring on, both loops' channels set, no tuning holding a loop and a program
    // CheckProgram accepts; false with `error` otherwise. The first stage starts at once.
    bool Start(const RunProgram& p, std::string& error);
    // Operator: hold (valve closed), resume (refused while an alarm is not acknowledged), go
    // to the next stage, end.
    void Hold(const std::string& reason = "operator");
    bool Resume(std::string& error);
    void Skip();
    void End(const std::string& reason = "operator");

    void OnTickRecord(const TickRecord& record) override;
    void Step();

    State GetState() const { return state_; }
    bool Active() const { return state_ == State::Running || state_ == State::Holding; }
    const RunProgram& Program() const { return prog_; }
    int StageIndex() const { return iStage_; }
    double StageElapsedS() const { return dStageS_; }
    double StageVolumeMl(int i) const;
    // The volume drawn in every stage of kind `k` (the fraction's receiver), and in all of them.
    double FractionMl(StageKind k) const;
    double TotalMl() const;
    int StageOpenTicks(int i) const;
    double ReferenceC() const { return dRef_; }
    double ColumnC() const { return dColMean_; }
    double TankC() const { return dTankMean_; }
    int Stops() const { return iStops_; }
    bool Valve() const { return bValveOpen_; }
    // How far the stage is, for a display: the smoothed column when heat-up took its start (NaN
    // before), how long the column has held within its band (s), how long the program has been
    // held (s), and the run's first reference (NaN before one is taken).
    double StageStartColumnC() const { return bStartColSet_ ? dStartCol_ : kNoValue; }
    double BandHeldS() const { return bWin_ ? dWinS_ : 0.0; }
    double HeldS() const { return state_ == State::Holding ? dHoldS_ : 0.0; }
    double FirstReferenceC() const { return bRefSet_ ? dFirstRef_ : kNoValue; }
    // How it ended: the reason word, whether by an alarm, a halt or a limit (not the program's
    // own end nor the operator's), and the switch-off.
    const std::string& EndReason() const { return endReason_; }
    bool EndedByFault() const { return bEndFault_; }
    const SwitchOffResult& SwitchOffDone() const { return off_; }
    // Ended at the end stage with every channel confirmed off.
    bool Completed() const;
    // "PROGRAM END completed heads=… mL body=… mL tails=… mL total=… mL channels=confirmed"
    std::string Summary() const;

private:
    static constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
    void StartStage(int i, const std::string& reason);
    void EndStage(const std::string& reason);
    void Next(const std::string& reason);
    void Finish(const std::string& reason, bool fault);
    void ApplyRegulation();
    void SetValve(bool open);
    void StageStep(const TickRecord& r, double col, double dt);
    bool HoldsWithin(double v, double dt, double band, double holdS);
    void Emit(ProgramEvent::Type t, const std::string& reason);
    bool AlarmHolds() const;
    // The lifecycle's events since the last step: true when one ends the program.
    bool NewAlarms();
    void LowerHeater();
    void Restore();

    Controller& c_;
    AlarmLifecycle* alarms_;
    RunProgram prog_;
    State state_ = State::Idle;
    int iStage_ = 0;
    double dStageS_ = 0.0, dHoldS_ = 0.0;
    std::vector<int> openTicks_;
    TickRecord last_;
    bool bFresh_ = false;
    double dPrevS_ = 0.0;
    double dColMean_ = 0.0;  // the column temperature, smoothed
    bool bColMean_ = false;
    double dTankMean_ = 0.0;  // the tank's, smoothed alike
    bool bHavePrev_ = false;
    // Stage state.
    double dStartCol_ = 0.0;
    bool bStartColSet_ = false;
    double dWinMin_ = 0.0, dWinMax_ = 0.0, dWinS_ = 0.0;
    bool bWin_ = false;
    double dRef_ = 0.0, dFirstRef_ = 0.0;
    bool bRefSet_ = false;
    bool bStopped_ = false;  // body: closed by start-stop
    int iStops_ = 0;
    double dOpening_ = 0.0;
    bool bValveOpen_ = false;
    std::string endReason_;
    bool bEndFault_ = false;
    SwitchOffResult off_;
    std::size_t iAlarmEvents_ = 0;  // the lifecycle's events seen
    // What Start found, given back at the end.
    struct Saved {
        int BakMode = 0, SlivMode = 0, bBrezenhem = 0, iBrezPeriod = 0;
        double dBakNagrevParam = 0, dSlivParam = 0;
    } saved_;
};
