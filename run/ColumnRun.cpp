#include "run/ColumnRun.h"

#include <algorithm>

std::unique_ptr<AlarmProgram> ColumnRun::MakeAlarmProgram(const RunAlarmOptions& o) {
    if (o.OnAlarm.empty()) return nullptr;
    return std::make_unique<AlarmProgram>(o.OnAlarm, o.OnAlarmSay, std::chrono::seconds(30),
                                          o.OnAlarmOutput);
}

ColumnRun::ColumnRun(ProfileStore& profile, Kr52hrd* hrd, View* view, const ColumnRunOptions& o)
    : ctl_(profile, hrd, view),
      history_(o.bHistory ? std::make_unique<History>() : nullptr),
      alarms_([this] { ctl_.RequestBeep(); }),
      journal_(o.Alarms.JournalPath.empty() ? DefaultAlarmJournalPath() : o.Alarms.JournalPath,
               o.Alarms.JournalFailure),
      alarmProgram_(MakeAlarmProgram(o.Alarms)) {
    if (history_) ctl_.AddTickListener(history_.get());
    LoadAlarmSettings(profile, alarms_.Settings);
    if (o.Alarms.bBeep >= 0) alarms_.Settings.bBeep = o.Alarms.bBeep;
    if (o.Alarms.iBeepPeriod >= 0) alarms_.Settings.iBeepPeriod = o.Alarms.iBeepPeriod;
    if (o.Alarms.dDeadband >= 0) alarms_.Settings.dAlarmDeadband = o.Alarms.dDeadband;
    alarms_.bAutoClear = o.Alarms.bAutoClear;
    alarms_.Clock = [this] { return ctl_.ClockNow(); };
    alarms_.AddListener(&journal_);
    if (alarmProgram_) alarms_.AddListener(alarmProgram_.get());
    ctl_.AddTickListener(&alarms_);
    guard_.run = this;
    alarms_.AddListener(&guard_);
    ctl_.AddTickListener(&guard_);
}

ColumnRun::~ColumnRun() {
    if (program_) {
        ctl_.RemoveTickListener(program_.get());
        program_.reset();
    }
    tune_.reset();  // aborted ("closed") and detached by itself
    StopMqtt();
    for (auto it = extras_.rbegin(); it != extras_.rend(); ++it) {
        if (it->tick) ctl_.RemoveTickListener(it->tick);
        if (it->alarm) alarms_.RemoveListener(it->alarm);
    }
    extras_.clear();
    ctl_.RemoveTickListener(&guard_);
    alarms_.RemoveListener(&guard_);
    ctl_.RemoveTickListener(&alarms_);
    if (alarmProgram_) alarms_.RemoveListener(alarmProgram_.get());
    alarms_.RemoveListener(&journal_);
    if (history_) ctl_.RemoveTickListener(history_.get());
}

void ColumnRun::AddExtra(std::shared_ptr<void> owner, TickListener* tick, AlarmListener* alarm) {
    if (alarm) alarms_.AddListener(alarm);
    if (tick) ctl_.AddTickListener(tick);
    extras_.push_back({std::move(owner), tick, alarm});
}

void ColumnRun::Tick() { ctl_.MonitorTick(kMonitorTimerId); }

bool ColumnRun::StartMqtt(const MqttRunConfig& config, std::string& error,
                          std::function<void()> wake) {
    StopMqtt();
    mqtt_ = std::make_unique<MqttSession>(config);
    if (!mqtt_->Start(ctl_, alarms_, error, std::move(wake))) {
        mqtt_.reset();
        return false;
    }
    return true;
}

void ColumnRun::StopMqtt() {
    // The network threads end here, so nothing calls in afterwards.
    if (mqtt_) mqtt_->Stop();
    mqtt_.reset();
}

std::vector<std::string> ColumnRun::PollRemote() {
    return mqtt_ ? mqtt_->Poll() : std::vector<std::string>{};
}

bool ColumnRun::MayLoopBeOn() const {
    if (ctl_.bBakEnable || ctl_.bSlivEnable) return true;
    return std::any_of(std::begin(ctl_.iLoopSent), std::end(ctl_.iLoopSent),
                       [](int sent) { return sent > 0; });
}

SwitchOffResult ColumnRun::SwitchOff(const SwitchOffOptions& o) {
    const SwitchOffResult r = SwitchOffAndConfirm(ctl_, o);
    for (const SwitchOffChannel& ch : r.Channels)
        if (!ch.bConfirmed) alarms_.RaiseOff(ch.iChannel, ch.iLastPower, LoopCaption(ch.Loop));
    if (r.AllConfirmed()) alarms_.ClearOff();
    return r;
}

std::optional<AlarmLifecycle::Shown> ColumnRun::ActiveAlarm() const {
    for (const AlarmLifecycle::Shown& s : alarms_.ShownAlarms())
        if (s.state != AlarmLifecycle::State::GoneUnacked) return s;
    return std::nullopt;
}

bool ColumnRun::StartTuning(Loop loop, const AutoTuneOptions& o, std::string& error,
                            TuneStart how) {
    if (tune_ && tune_->Running()) {
        error = "an experiment is already running";
        return false;
    }
    tune_ = std::make_unique<AutoTune>(ctl_);
    // A run program drives both loops: a relay on one of them would fight its stages.
    if (program_ && program_->Active()) {
        error = "a run program is running";
        return false;
    }
    if (const auto a = ActiveAlarm()) {
        error = "alarm: " + a->Onset.Text;
        return false;
    }
    return how == TuneStart::Now ? tune_->Start(loop, o, error) : tune_->Begin(loop, o, error);
}

void ColumnRun::AbortTuning(const std::string& reason) {
    if (tune_ && tune_->Running()) tune_->Abort(reason);
}

bool ColumnRun::ApplyTuning() { return tune_ && tune_->Apply(); }

void ColumnRun::TuneGuard::OnAlarmEvent(const AlarmEvent& e) {
    if (e.Event == AlarmEvent::Type::Alarm) run->AbortTuning("alarm: " + e.Text);
}

void ColumnRun::TuneGuard::OnTickRecord(const TickRecord&) {
    AutoTune* t = run->Tuning();
    if (!t || !t->Running()) return;
    if (const auto a = run->ActiveAlarm()) t->Abort("alarm: " + a->Onset.Text);
}

bool ColumnRun::StartProgram(const RunProgram& p, ProgramHooks hooks, std::string& error) {
    if (program_ && program_->Active()) {
        error = "a program is already running";
        return false;
    }
    // One runner for the run, attached once: a front end's window may keep showing it.
    if (!program_) {
        program_ = std::make_unique<ProgramRunner>(ctl_, &alarms_);
        ctl_.AddTickListener(program_.get());
    }
    program_->OnEvent = std::move(hooks.OnEvent);
    program_->SwitchOff =
        hooks.SwitchOff
            ? std::move(hooks.SwitchOff)
            : std::function<SwitchOffResult()>([this] { return SwitchOff(SwitchOffOptions{}); });
    program_->ClockS = std::move(hooks.ClockS);
    return program_->Start(p, error);
}

namespace {

// The run program's figures for the MQTT state.
RemoteProgram RemoteProgramOf(const ProgramRunner& r) {
    RemoteProgram p;
    p.Name = r.Program().Name;
    if (!r.Program().Stages.empty())
        p.Stage = StageKindName(r.Program().Stages[r.StageIndex()].Kind);
    p.State = r.GetState() == ProgramRunner::State::Holding ? "holding"
              : r.Active()                                  ? "running"
                                                            : "ended";
    p.End = r.EndReason();
    p.dStageS = r.StageElapsedS();
    p.dHeadsMl = r.FractionMl(StageKind::Heads);
    p.dBodyMl = r.FractionMl(StageKind::Body);
    p.dTailsMl = r.FractionMl(StageKind::Tails);
    p.dTotalMl = r.TotalMl();
    return p;
}

}  // namespace

void ColumnRun::StepProgram() {
    if (!program_) return;
    program_->Step();
    if (mqtt_) mqtt_->Monitor().SetProgram(RemoteProgramOf(*program_));
}

void ColumnRun::FinishAlarms(const std::function<bool()>& stop) {
    if (alarmProgram_) alarmProgram_->Finish(std::chrono::seconds(30), stop);
    journal_.Close();
}
