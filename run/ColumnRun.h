#pragma once
// One monitoring run: the controller and everything that listens to it — the history (when
// asked for), the alarm lifecycle with its journal and its --on-alarm program, the listeners a
// front end adds, the MQTT session (when started), the auto-tuner and the run program (while one
// runs). They are attached in that order and detached in the reverse one when the run goes.
// The run owns no timer and never waits of its own: the front end ticks it, and passes in the
// wait of the one operation that waits (the switch-off's confirmation). The cycle's thread only.
//
// The window and `kr52ctl monitor` are its front ends: a capability added here, both have.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "alarms/AlarmJournal.h"
#include "alarms/AlarmLifecycle.h"
#include "alarms/AlarmProgram.h"
#include "controller/AutoTune.h"
#include "controller/Controller.h"
#include "controller/SwitchOff.h"
#include "program/ProgramRunner.h"
#include "remote/MqttSession.h"
#include "trend/History.h"

class Kr52hrd;
class ProfileStore;
class View;

struct RunAlarmOptions {
    bool bAutoClear = false;  // nobody acknowledges: an alarm clears when its condition has gone
    int bBeep = -1;           // the buzzer at alarms: 0, 1, or -1 as the profile's "Alarms" say
    int iBeepPeriod = -1;     // ticks between beeps; -1 as the profile says
    double dDeadband = -1;    // degrees below the limit for "gone"; below 0 as the profile says
    std::string JournalPath;  // empty: DefaultAlarmJournalPath()
    // The journal's failures, told from its own thread.
    std::function<void(const std::string&)> JournalFailure;
    // The program run at each alarm event (empty: none), its messages and its output lines, told
    // from its own thread.
    std::string OnAlarm;
    std::function<void(const std::string&)> OnAlarmSay;
    std::function<void(const std::string&)> OnAlarmOutput;
};

struct ColumnRunOptions {
    bool bHistory = false;  // every tick into a History (the chart's)
    RunAlarmOptions Alarms;
};

// What a front end gives the run program besides the program itself.
struct ProgramHooks {
    std::function<void(const ProgramEvent&)> OnEvent;
    // The program's switch-off; the run's SwitchOff with its defaults when empty.
    std::function<SwitchOffResult()> SwitchOff;
    std::function<double()> ClockS;  // the run's clock in seconds; the records' time when empty
};

class ColumnRun {
public:
    ColumnRun(ProfileStore& profile, Kr52hrd* hrd, View* view, const ColumnRunOptions& options);
    // A running experiment is aborted ("closed"), a program is let go where it stands (the front
    // end has switched off before), then every listener is detached, the last attached first.
    ~ColumnRun();
    ColumnRun(const ColumnRun&) = delete;
    ColumnRun& operator=(const ColumnRun&) = delete;

    Controller& Ctl() { return ctl_; }
    const Controller& Ctl() const { return ctl_; }
    History* Trend() { return history_.get(); }
    AlarmLifecycle& Alarms() { return alarms_; }
    AlarmJournal& Journal() { return journal_; }

    // A listener of the front end, owned by the run from now on: attached to the controller if it
    // is a TickListener and to the alarm lifecycle if it is an AlarmListener, after everything
    // attached so far; detached before them.
    template <class T>
    T& Add(std::unique_ptr<T> listener) {
        T& ref = *listener;
        TickListener* tick = nullptr;
        AlarmListener* alarm = nullptr;
        if constexpr (std::is_base_of_v<TickListener, T>) tick = &ref;
        if constexpr (std::is_base_of_v<AlarmListener, T>) alarm = &ref;
        AddExtra(std::shared_ptr<void>(std::move(listener)), tick, alarm);
        return ref;
    }

    // One tick of the monitoring cycle (the front end's timer calls it).
    void Tick();

    // Remote monitoring: one session at a time, publishing the lifecycle's alarm events. `wake`
    // is called on a network thread when something waits in the inbox. False with the reason when
    // the client cannot be set up (no session then).
    bool StartMqtt(const MqttRunConfig& config, std::string& error,
                   std::function<void()> wake = {});
    // The last status, then "offline"; the session goes.
    void StopMqtt();
    MqttSession* Mqtt() { return mqtt_.get(); }
    const MqttSession* Mqtt() const { return mqtt_.get(); }
    // Between ticks: the commands received acted on; the lines to say (none without a session).
    std::vector<std::string> PollRemote();

    // Whether a loop is switched on, or a channel a loop drove was last sent a value other than
    // 0: a switch-off is owed before the program ends.
    bool MayLoopBeOn() const;
    // SwitchOffAndConfirm with `o`; each channel it could not see confirmed raises the "off"
    // alarm, and an "off" alarm clears once every channel asked about is confirmed.
    SwitchOffResult SwitchOff(const SwitchOffOptions& o);

    // An auto-tuning experiment on `loop` with `o`: as a user starts it (AutoTune::Begin: the wait
    // for the value to settle first) or at once (AutoTune::Start). Refused while any alarm is
    // active, and aborted by the run as soon as one is. The experiment stays (Tuning) once it
    // has ended, until the next one starts; false with the reason when it could not start.
    enum class TuneStart { Settled, Now };
    bool StartTuning(Loop loop, const AutoTuneOptions& o, std::string& error,
                     TuneStart how = TuneStart::Settled);
    void AbortTuning(const std::string& reason);
    // The proposal into the loop's regulator; false unless an experiment is done and unapplied.
    bool ApplyTuning();
    AutoTune* Tuning() { return tune_.get(); }
    // The newest alarm that is active now (its condition present), if any.
    std::optional<AlarmLifecycle::Shown> ActiveAlarm() const;

    // The run program, from now (monitoring on); false with the reason. The run has one runner,
    // made at the first start and kept (Program) for the next.
    bool StartProgram(const RunProgram& program, ProgramHooks hooks, std::string& error);
    ProgramRunner* Program() { return program_.get(); }
    // After a tick, between ticks: the program's decisions (ProgramRunner::Step), its figures
    // then in the MQTT state.
    void StepProgram();

    // The end of the run's alarms: every event reaches the --on-alarm program (at most 30 s, or
    // until `stop` says so), and the journal is closed.
    void FinishAlarms(const std::function<bool()>& stop = {});

private:
    // Aborts a running experiment at an alarm's onset, and on every tick an alarm is active.
    struct TuneGuard : TickListener, AlarmListener {
        ColumnRun* run = nullptr;
        void OnTickRecord(const TickRecord& record) override;
        void OnAlarmEvent(const AlarmEvent& event) override;
    };
    struct Extra {
        std::shared_ptr<void> owner;
        TickListener* tick = nullptr;
        AlarmListener* alarm = nullptr;
    };
    void AddExtra(std::shared_ptr<void> owner, TickListener* tick, AlarmListener* alarm);
    static std::unique_ptr<AlarmProgram> MakeAlarmProgram(const RunAlarmOptions& o);

    // In the order they are attached.
    Controller ctl_;
    std::unique_ptr<History> history_;
    AlarmLifecycle alarms_;
    AlarmJournal journal_;
    std::unique_ptr<AlarmProgram> alarmProgram_;
    TuneGuard guard_;
    std::vector<Extra> extras_;
    std::unique_ptr<MqttSession> mqtt_;
    std::unique_ptr<AutoTune> tune_;
    std::unique_ptr<ProgramRunner> program_;
};
