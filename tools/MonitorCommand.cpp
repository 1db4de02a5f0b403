#include "tools/MonitorCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "platform/Kr52App.h"
#include "platform/StopSignalSet.h"
#include "program/ProgramStore.h"
#include "run/ColumnRun.h"
#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/PresetEdit.h"
#include "settings/ProfileStore.h"
#include "tools/CtlCommand.h"
#include "tools/MonitorAutotune.h"
#include "tools/MonitorOutput.h"

namespace {

// Every signal of the stop set ends the run (see platform/StopSignalSet.h); the handler only
// records it and wakes the waiting loop.
std::atomic<int> gStopSignals{0};
std::atomic<int> gSuspendTries{0};
int gWakePipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    const int saved = errno;
    gStopSignals.fetch_add(1);
    const int fd = gWakePipe[1];
    if (fd >= 0) {
        char c = 1;
        ssize_t r = write(fd, &c, 1);
        (void)r;
    }
    errno = saved;
}

extern "C" void OnSuspendSignal(int) { gSuspendTries.fetch_add(1); }

class SignalGuard {
public:
    SignalGuard() {
        gStopSignals = 0;
        if (pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) gWakePipe[0] = gWakePipe[1] = -1;
        // No SA_RESTART: a blocking call of the monitor's own thread returns at the signal.
        InstallStopSignals(OnStopSignal, 0, old_);
    }
    ~SignalGuard() {
        // After a stop signal the process is ending: a further one must not cut short what
        // follows the run (the port's settings are saved when the application object goes).
        if (gStopSignals.load() == 0) RestoreSignals(old_);
        for (int& fd : gWakePipe) {
            const int old = fd;
            fd = -1;  // before the close: the handler never writes to a closed descriptor
            if (old >= 0) close(old);
        }
    }

private:
    SavedSignals old_;
};

// While a loop is on, the monitor cannot be suspended: a Ctrl-Z is only counted.
class SuspendGuard {
public:
    SuspendGuard() {
        gSuspendTries = 0;
        InstallSuspendHold(OnSuspendSignal, old_);
    }
    ~SuspendGuard() { RestoreSignals(old_); }

private:
    SavedSignals old_;
};

bool StopRequested() { return gStopSignals.load() > 0; }

// Waits up to `ms` milliseconds; returns early when more than `signalsSeen` stop signals have
// arrived.
void WaitInterruptible(long long ms, int signalsSeen = 0) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (gStopSignals.load() <= signalsSeen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return;
        pollfd p{gWakePipe[0], POLLIN, 0};
        int r = poll(&p, gWakePipe[0] >= 0 ? 1 : 0, static_cast<int>(left.count()));
        if (r > 0) {
            char buf[16];
            while (read(gWakePipe[0], buf, sizeof buf) > 0) {
            }
        }
    }
}

// The window as seen from a terminal: messages and prompts on stderr, the log path instead of
// the save dialog.
class HeadlessView : public View {
public:
    explicit HeadlessView(std::ostream& err) : err_(err) {}

    void MessageBox(const std::string& text) override { err_ << text << '\n' << std::flush; }
    void ValidationPrompt(const std::string& text, int controlId) override {
        err_ << "kr52ctl: monitor: field " << controlId << ": " << text << '\n' << std::flush;
    }
    void ShowPidWindow(bool) override {}
    bool AskSaveFile(const SaveFileRequest&, std::string& path) override {
        if (logPath.empty()) return false;
        path = logPath;
        return true;
    }
    void DataLogWriteFailed(const std::string& path) override {
        err_ << "kr52ctl: monitor: Ошибка записи файла данных: " << path << '\n' << std::flush;
    }

    std::string logPath;

private:
    std::ostream& err_;
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Each alarm event on stdout: "ALARM TDef Тдеф 78.75 >= 78.60", "CLEAR TDef"; written after
// the status and TICK lines of the tick it came from.
class AlarmLines : public AlarmListener {
public:
    explicit AlarmLines(std::ostream& out) : out_(out) {}
    void OnAlarmEvent(const AlarmEvent& e) override { pending_.push_back(AlarmEventLine(e)); }
    void Flush() {
        for (const std::string& line : pending_) out_ << line << '\n';
        if (!pending_.empty()) out_ << std::flush;
        pending_.clear();
    }

private:
    std::ostream& out_;
    std::vector<std::string> pending_;
};

constexpr int kOutputCloseMs = 3000;

std::string DroppedLine(const char* stream, const LineQueue::Dropped& d) {
    return CFormat(
        "kr52ctl: monitor: the %s was blocked: %lld lines not written (%lld "
        "TICK lines)\n",
        stream, d.lines, d.ticks);
}

ColumnRunOptions MonitorRunOptions(const MonitorOptions& o, LineQueue& errQ) {
    ColumnRunOptions r;
    // Alarms: no one acknowledges here, so each clears when its condition has gone.
    r.Alarms.bAutoClear = true;
    if (o.bNoBeep) r.Alarms.bBeep = 0;
    if (o.iBeepEvery >= 0) r.Alarms.iBeepPeriod = static_cast<int>(o.iBeepEvery);
    r.Alarms.JournalPath = o.AlarmLogPath;
    // Both tell their failures from threads of their own.
    r.Alarms.JournalFailure = [&errQ](const std::string& text) {
        errQ.Push("kr52ctl: monitor: " + text + "\n");
    };
    r.Alarms.OnAlarm = o.OnAlarm;
    r.Alarms.OnAlarmSay = [&errQ](const std::string& t) {
        errQ.Push("kr52ctl: monitor: --on-alarm: " + t + "\n");
    };
    r.Alarms.OnAlarmOutput = [&errQ](const std::string& text) { errQ.Push(text); };
    return r;
}

// One `kr52ctl monitor` run: the run's preparation, its ticks and its end, each a step of its
// own. `out` and `err` are streams over the output queues; `outQ` takes the TICK lines.
class MonitorRun {
public:
    MonitorRun(const MonitorOptions& o, Kr52hrd& hrd, ProfileStore& profile, std::ostream& out,
               LineQueue& outQ, std::ostream& err, LineQueue& errQ,
               const std::function<void(int ms)>& advanceClock)
        : o_(o),
          profile_(profile),
          out_(out),
          outQ_(outQ),
          err_(err),
          advanceClock_(advanceClock),
          bVirtual_(o.iTickMs == 0 && advanceClock),
          hrd_(hrd),
          errQ_(errQ),
          view_(err) {}

    int Run();

private:
    int Usage(const std::string& what) {
        err_ << "kr52ctl: monitor: " << what << '\n' << std::flush;
        return 2;
    }
    // The preset, the --set values and the checks of what the run will use; 0 or a usage
    // error's status.
    int LoadPreset();
    int CheckLoops();
    int PrepareAutotune();
    // The MQTT session and the run program as the profile and the options give them.
    int PrepareRemoteAndProgram(std::unique_ptr<ProfileTransaction>& startup);
    // 0, or the status the run ends with when the log could not be opened.
    int OpenLog();
    void TickLoop();
    int End();

    // The loops it switched on (the only ones enabled here) are switched off, heater first, and
    // confirmed at 0; false when a channel may still be on, each such channel named on stderr.
    // A signal that arrives after the run has ended (`signalsSeen` those before) ends the
    // waiting: the first one may have ended the run itself.
    bool SwitchOff(int signalsSeen);
    // The events of the run reach the program before the monitor ends; a second stop signal
    // ends the wait.
    void FinishAlarms() {
        alarmLines_->Flush();
        run_->FinishAlarms([] { return gStopSignals.load() > 1; });
    }
    void ReportStatus() {
        if (ctl().StatusText == lastStatus_) return;
        lastStatus_ = ctl().StatusText;
        if (!StartsWith(lastStatus_, "NumCycles=")) out_ << lastStatus_ << '\n' << std::flush;
    }
    void SayNoSuspend() {
        if (bSaidSuspend_ || gSuspendTries.load() == 0) return;
        bSaidSuspend_ = true;
        err_ << "kr52ctl: monitor: a running monitor cannot be suspended while a loop is on; "
                "stop it with Ctrl-C (the loops are switched off)\n"
             << std::flush;
    }
    // Between ticks: what came from the broker, said on stderr, commands acted on here.
    void PollRemote() {
        for (const std::string& line : run_->PollRemote())
            err_ << "kr52ctl: monitor: " << line << '\n' << std::flush;
    }
    // The first failure of the failing tick, as the tick record keeps it.
    void SayLinkFailure() {
        if (ctl().StatusText != "Ошибка связи") return;
        const std::string& why = ctl().LastTickRecord().FailReason;
        err_ << "kr52ctl: monitor: link failure: " << (why.empty() ? std::string("no reply") : why)
             << '\n'
             << std::flush;
    }
    void TickLine() {
        out_ << std::flush;  // whatever came before it stays before it
        outQ_.Push(CFormat("TICK %d TBak=%.2f PBak=%.2f TDef=%.2f TCol=%.2f PowBak=%d "
                           "PowCol=%d\n",
                           ctl().iTickNum, ctl().TBak, ctl().PBak, ctl().TDef, ctl().TCol,
                           ctl().PowBak, ctl().PowCol),
                   LineQueue::Kind::Tick);
    }

    const MonitorOptions& o_;
    ProfileStore& profile_;
    std::ostream& out_;
    LineQueue& outQ_;
    std::ostream& err_;
    const std::function<void(int ms)>& advanceClock_;
    const bool bVirtual_;  // back to back on a rehearsal's virtual clock
    Kr52hrd& hrd_;
    LineQueue& errQ_;
    HeadlessView view_;
    std::optional<ColumnRun> run_;  // made once the profile is locked
    AlarmLines* alarmLines_ = nullptr;
    Controller& ctl() { return run_->Ctl(); }
    std::unique_ptr<MonitorAutotune> autotune_;
    MqttRunConfig mqtt_;
    bool bMqtt_ = false;
    RunProgram program_;
    SwitchOffResult lastOff_;
    bool bProgramOffOk_ = true;
    double dProgramS_ = 0.0;  // back to back: the virtual clock's seconds
    std::optional<SuspendGuard> noSuspend_;
    std::string lastStatus_;
    bool bSaidSuspend_ = false;
    bool bHalted_ = false;
};

int MonitorRun::LoadPreset() {
    const int slot = o_.iSlot;
    std::vector<std::string> missing;  // the preset's keys that the load did not take
    bool readOk = true;
    if (slot >= 0) {
        // The name and the values as the file holds them at one moment.
        ProfileTransaction t(profile_);
        if (!t.Ok()) return Usage(t.Error());
        const std::string section = ModeSectionName(slot);
        const std::string name = profile_.GetProfileString(section, "ModeName", "");
        if (!IsValidPresetName(name))
            return Usage("preset " + std::to_string(slot) +
                         " is empty (Недопустимое имя); see kr52ctl preset list");
        std::string modeName;
        readOk = ReadModeData(profile_, slot, ctl(), modeName);
        if (!readOk) missing = MissingPresetKeys(profile_, slot);
        ctl().UpdateData(false);
    }
    if (!o_.Sets.empty()) {
        for (const auto& [key, value] : o_.Sets) {
            std::string error;
            if (!SetPresetValue(ctl(), key, value, error)) return Usage("--set: " + error);
            missing.erase(std::remove(missing.begin(), missing.end(), key), missing.end());
        }
        ctl().UpdateData(false);
    }
    // An unattended run never regulates with values nobody set: a key the switched-on loops use
    // that the preset lacks refuses the run, unless the defaults are asked for.
    if (!missing.empty() && !o_.bAllowDefaults) {
        std::string lacking;
        for (const std::string& key : PresetKeysUsed(ctl(), o_.bHeater, o_.bDrawOff))
            if (std::find(missing.begin(), missing.end(), key) != missing.end())
                lacking += ' ' + key;
        if (!lacking.empty())
            return Usage("preset " + std::to_string(slot) + " lacks keys the run uses:" + lacking +
                         "; see kr52ctl preset show " + std::to_string(slot) +
                         " (--allow-defaults runs with the defaults for them)");
    }
    if (!readOk) err_ << "Error read\n" << std::flush;
    return 0;
}

int MonitorRun::CheckLoops() {
    // A regulator with crossed output limits holds its output at a limit whatever the value.
    for (const bool heater : {true, false}) {
        if (!(heater ? o_.bHeater : o_.bDrawOff)) continue;
        const PresetRegulator* r = LoopRegulator(heater, heater ? ctl().BakMode : ctl().SlivMode);
        if (!r) continue;
        const PidData& pid = ctl().*r->pid;
        if (pid.dOutLLim > pid.dOutHLim)
            return Usage(std::string(heater ? "--heater" : "--draw-off") + ": the regulator " +
                         r->prefix + " (" + r->title + ") has its output low limit " +
                         CFormat("%g", pid.dOutLLim) + " above its high limit " +
                         CFormat("%g", pid.dOutHLim));
    }
    if (o_.bHeater && ctl().BakMode == 0)
        return Usage("--heater: the heater mode is \"Не используется\"");
    if (o_.bDrawOff && ctl().SlivMode == 0)
        return Usage("--draw-off: the draw-off mode is \"Не используется\"");
    return 0;
}

int MonitorRun::PrepareAutotune() {
    if (o_.Autotune.empty()) return 0;
    Loop loop = Loop::Heater;
    LoopFromName(o_.Autotune, loop);
    if (!ctl().LoopPid(loop))
        return Usage(
            "--autotune " + o_.Autotune + ": the mode has no regulator (" +
            (loop == Loop::Heater ? BakModeName(ctl().BakMode) : SlivModeName(ctl().SlivMode)) +
            ")");
    AutoTuneOptions to;
    if (o_.dAutotuneStep > 0) to.dStepPct = to.dDrawOffStepPct = o_.dAutotuneStep;
    to.rule = o_.AutotuneRule;
    autotune_ = std::make_unique<MonitorAutotune>(*run_, loop, to, out_);
    return 0;
}

int MonitorRun::PrepareRemoteAndProgram(std::unique_ptr<ProfileTransaction>& startup) {
    // Remote monitoring: the profile's section "MQTT", each key replaced by its option.
    MqttSettings mqtt;
    LoadMqttSettings(profile_, mqtt);
    o_.Mqtt.ApplyTo(mqtt);
    if (!o_.Program.empty()) {
        if (!ReadProgram(profile_, o_.Program, program_))
            return Usage("--program: no program '" + o_.Program + "'; see kr52ctl program list");
        const std::string problem = CheckProgram(program_);
        if (!problem.empty()) return Usage("--program " + o_.Program + ": " + problem);
    }
    startup->Commit();  // the start writes nothing: only lets the lock go
    startup.reset();
    if (mqtt.Url.empty()) {
        if (o_.Mqtt.AnyButUrl()) return Usage("the --mqtt-* options need --mqtt URL");
        return 0;
    }
    std::string error;
    if (!PrepareMqtt(mqtt, mqtt_, error)) return Usage(error);
    mqtt_.Units = ctl().Units;
    // Back to back, the sender is seldom idle; paced, it looks twice a tick at most.
    mqtt_.iStatePollMs =
        o_.iTickMs == 0 ? 0 : static_cast<int>(std::clamp(o_.iTickMs / 2, 1LL, 100LL));
    // Before any loop is on: a client that cannot be set up ends the run with nothing done.
    if (!run_->StartMqtt(mqtt_, error)) return Usage(error);
    return 0;
}

bool MonitorRun::SwitchOff(int signalsSeen) {
    if (o_.bLeaveOn) return true;
    SwitchOffOptions so;
    so.iTimeoutMs = static_cast<int>(o_.iOffTimeout * 1000);
    if (bVirtual_) {
        auto virtualMs = std::make_shared<long long>(0);
        so.NowMs = [virtualMs] { return *virtualMs; };
        so.Wait = [this, signalsSeen, virtualMs](int ms) {
            if (gStopSignals.load() > signalsSeen) return false;
            advanceClock_(ms);
            *virtualMs += ms;
            return true;
        };
    } else {
        so.Wait = [signalsSeen](int ms) {
            WaitInterruptible(ms, signalsSeen);
            return gStopSignals.load() <= signalsSeen;
        };
    }
    // The run raises the "off" alarm for each channel not confirmed.
    lastOff_ = run_->SwitchOff(so);
    for (const SwitchOffChannel& ch : lastOff_.Channels)
        if (!ch.bConfirmed) err_ << "kr52ctl: monitor: " << SwitchOffWarning(ch) << '\n';
    err_ << std::flush;
    return lastOff_.AllConfirmed();
}

int MonitorRun::OpenLog() {
    if (o_.LogPath.empty()) return 0;
    view_.logPath = o_.LogPath;
    // Back to back there is no period to keep: a full queue waits for the disk a while rather
    // than losing records, and holds a longer run of them.
    if (o_.iTickMs == 0) {
        ctl().LogHooks.iQueueCapacity = 1024;
        ctl().LogHooks.iFullWaitMs = 5000;
        ctl().LogHooks.iLingerMs = 20;
    }
    if (ctl().OpenLog(o_.iLevel, o_.bParams)) return 0;
    // A log in use by another program (said as the window's message) is not this run's to
    // write: a usage error.
    const bool inUse = ctl().iDataFileHolder != 0;
    if (!inUse && !ctl().DataFileError.empty())
        err_ << "kr52ctl: monitor: " << o_.LogPath << ": " << ctl().DataFileError << '\n'
             << std::flush;
    const bool allOff = SwitchOff(gStopSignals.load());
    FinishAlarms();
    return !allOff ? 3 : inUse ? 2 : 1;
}

int MonitorRun::Run() {
    // What the run reads of the profile at its start is one state of the file, read under its
    // lock; the lock is let go before anything is switched on.
    auto startup = std::make_unique<ProfileTransaction>(profile_);
    if (!startup->Ok()) return Usage(startup->Error());
    run_.emplace(profile_, &hrd_, &view_, MonitorRunOptions(o_, errQ_));
    alarmLines_ = &run_->Add(std::make_unique<AlarmLines>(out_));
    ctl().UpdateData(false);
    for (auto step :
         {&MonitorRun::LoadPreset, &MonitorRun::CheckLoops, &MonitorRun::PrepareAutotune})
        if (const int status = (this->*step)()) return status;
    if (const int status = PrepareRemoteAndProgram(startup)) return status;

    // A stop signal during the preparation: no loop is switched on.
    if ((o_.bHeater || o_.bDrawOff) && !StopRequested()) noSuspend_.emplace();
    if (o_.bHeater && !StopRequested()) ctl().SetLoop(Loop::Heater, true);
    if (o_.bDrawOff && !StopRequested()) ctl().SetLoop(Loop::DrawOff, true);
    if (const int status = OpenLog()) return status;

    lastStatus_ = ctl().StatusText;
    ctl().SetMonitoring(true);
    ReportStatus();

    // The run program: its lines among the others, its switch-off the run's own.
    if (!o_.Program.empty() && !StopRequested()) {
        ProgramHooks hooks;
        hooks.OnEvent = [this](const ProgramEvent& e) {
            out_ << FormatProgramEvent(e) << '\n' << std::flush;
        };
        hooks.SwitchOff = [this] {
            bProgramOffOk_ = SwitchOff(gStopSignals.load()) && bProgramOffOk_;
            return lastOff_;
        };
        if (bVirtual_) hooks.ClockS = [this] { return dProgramS_; };
        std::string error;
        if (!run_->StartProgram(program_, std::move(hooks), error)) {
            err_ << "kr52ctl: monitor: --program " << o_.Program << ": " << error << '\n'
                 << std::flush;
            ctl().SetMonitoring(false);
            const bool allOff = SwitchOff(gStopSignals.load());
            FinishAlarms();
            return allOff ? 2 : 3;
        }
    }
    TickLoop();
    return End();
}

void MonitorRun::TickLoop() {
    const long long tickMs = o_.iTickMs, ticks = o_.iTicks, restartAfter = o_.iRestartAfter;
    ProgramRunner* runner = run_->Program();
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    long long done = 0;
    while (!StopRequested() && (ticks < 0 || done < ticks)) {
        if (tickMs > 0) {
            next += std::chrono::milliseconds(tickMs);
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            if (wait.count() < 0) next = Clock::now();  // late: no burst of catch-up ticks
            WaitInterruptible(wait.count());
            if (StopRequested()) break;
        }
        PollRemote();
        const int cyclesBefore = ctl().NumCycles;
        run_->Tick();
        ++done;
        SayNoSuspend();
        // Back to back (a rehearsal on the virtual clock included) the log waits for the disk
        // when its queue is full, so no record is lost (see the hooks set where it is opened).
        if (bVirtual_) advanceClock_(kMonitorPeriodMs);
        ReportStatus();
        if (ctl().NumCycles != cyclesBefore && !o_.bQuiet) TickLine();
        alarmLines_->Flush();
        bHalted_ = ctl().bMonitoring && ctl().iLinkRetries <= 0;
        // The experiment ends the run, whatever ended it.
        if (autotune_ && !autotune_->AfterTick()) break;
        if (runner) {
            if (bVirtual_) dProgramS_ += kMonitorPeriodMs / 1000.0;
            run_->StepProgram();
            alarmLines_->Flush();
            if (!runner->Active()) break;
        }
        if (!bHalted_) continue;
        SayLinkFailure();
        // With the ticks used up the run ends halted; no pause and restart for nothing.
        if (restartAfter < 0 || (ticks >= 0 && done >= ticks)) break;
        WaitInterruptible(restartAfter * 1000);
        if (bVirtual_) advanceClock_(static_cast<int>(restartAfter * 1000));
        if (StopRequested()) break;
        ctl().OnRestart();
        ReportStatus();
        alarmLines_->Flush();
        bHalted_ = false;
        next = Clock::now();
    }
}

int MonitorRun::End() {
    const int signalsAtEnd = gStopSignals.load();
    ProgramRunner* runner = run_->Program();
    // A program the run outlived (a signal, --ticks) ends with it.
    if (runner && runner->Active()) runner->End("stopped");
    // The stop: its line reaches the log whatever signals arrive meanwhile.
    ctl().SetMonitoring(false);
    ReportStatus();
    const bool allOff = SwitchOff(signalsAtEnd);
    noSuspend_.reset();
    SayNoSuspend();
    const bool tuned = !autotune_ || autotune_->Finish(profile_, o_.iSlot, o_.bDryRun, err_);
    bool logLost = false;
    if (ctl().DataFileOpen()) {
        ctl().CloseLog();
        if (ctl().iLogLost > 0) {
            err_ << "kr52ctl: monitor: the data log is incomplete: " << ctl().iLogLost
                 << " records not written (" << ctl().LogLostReason << ")\n";
            logLost = true;
        } else if (!ctl().LogLostReason.empty()) {
            err_ << "kr52ctl: monitor: the data log may be incomplete: " << ctl().LogLostReason
                 << '\n';
            logLost = true;
        }
        err_ << std::flush;
    }
    FinishAlarms();
    if (run_->Mqtt()) {
        PollRemote();
        run_->StopMqtt();  // the last status, then "offline"
    }
    if (!allOff || !bProgramOffOk_) return 3;
    if (runner && !runner->Completed()) return 1;
    return bHalted_ || logLost || !tuned ? 1 : 0;
}

}  // namespace

int RunMonitor(const MonitorOptions& o, Kr52hrd& hrd, ProfileStore& profile, LineSink outSink,
               LineSink errSink, const std::function<void(int ms)>& advanceClock) {
    // First of all: a stop signal while the run is prepared ends it before any loop is on.
    SignalGuard stopSignals;
    // Back to back the ticks come faster than a terminal takes lines: a longer queue; a
    // rehearsal on the virtual clock (no real time to keep) waits for room rather than drop.
    const std::size_t capacity = o.iTickMs == 0 ? 1024 : 256;
    const int fullWaitMs = o.iTickMs == 0 && advanceClock ? 5000 : 0;
    LineQueue errQ(std::move(errSink), 256, {}, fullWaitMs);
    LineQueue outQ(
        std::move(outSink), capacity,
        [&errQ](const LineQueue::Dropped& d) { errQ.Push(DroppedLine("standard output", d)); },
        fullWaitMs);
    int status;
    {
        LineQueueBuf outBuf(outQ), errBuf(errQ);
        std::ostream out(&outBuf), err(&errBuf);
        status = MonitorRun(o, hrd, profile, out, outQ, err, errQ, advanceClock).Run();
    }
    // The loops are off by now: the output is given a bounded time, never the switch-off.
    outQ.Close(kOutputCloseMs);
    const LineQueue::Dropped untold = outQ.UntoldDropped();
    if (untold.lines > 0) errQ.Push(DroppedLine("standard output", untold));
    if (const int e = outQ.FirstError())
        errQ.Push(std::string("kr52ctl: monitor: cannot write the standard output: ") +
                  std::strerror(e) + "\n");
    const bool outLost = outQ.TotalDropped().lines > 0 || outQ.FirstError() != 0;
    errQ.Close(kOutputCloseMs);
    const bool errLost = errQ.TotalDropped().lines > 0;
    if (status == 0 && (outLost || errLost)) status = 1;
    return status;
}

int RunMonitor(const MonitorOptions& o, Kr52hrd& hrd, ProfileStore& profile, std::ostream& out,
               std::ostream& err, const std::function<void(int ms)>& advanceClock) {
    return RunMonitor(o, hrd, profile, OstreamLineSink(out), OstreamLineSink(err), advanceClock);
}

namespace {

class MonitorCommand : public CtlCommand {
public:
    explicit MonitorCommand(MonitorOptions o) : o_(std::move(o)) {}
    int Run(Kr52App& app, std::string&) override {
        std::function<void(int)> advance;
        if (VirtualLineClock* clock = app.Port().Driver().VirtualClock())
            if (o_.iTickMs == 0) {
                clock->UseVirtualClock();
                advance = [clock](int ms) { clock->AdvanceMs(ms); };
            }
        // Straight to the descriptors from the writer threads: nothing is left in a buffer of
        // the C++ streams for the exit to flush into a blocked terminal.
        std::cout << std::flush;
        std::cerr << std::flush;
        const int status =
            RunMonitor(o_, app.Hrd(), app.Profile(), FdLineSink(1), FdLineSink(2), advance);
        // A usage error writes nothing, the port's settings at exit included.
        if (status == 2) app.Port().bSaveDisabled = true;
        return status;
    }

private:
    MonitorOptions o_;
};

std::unique_ptr<CtlCommand> ParseMonitor(const QStringList& args, QString& usage) {
    MonitorOptions o;
    std::string text;
    if (!ParseMonitorOptions(args, o, text)) {
        usage = QString::fromStdString(text);
        return nullptr;
    }
    if (o.bHelp) return std::make_unique<CtlTextCommand>(o.HelpText);
    return std::make_unique<MonitorCommand>(std::move(o));
}

}  // namespace

std::string MonitorHelp() {
    MonitorOptions o;
    std::string usage;
    ParseMonitorOptions({QStringLiteral("--help")}, o, usage);
    return o.HelpText;
}

std::vector<CtlCommandInfo> MonitorCommands() {
    return {{"monitor",
             "[--preset SLOT] [--heater] [--draw-off] [--log FILE [--level 0|1|2] [--params] "
             "[--force]] [--tick-ms MS] [--ticks N] [--quiet] [--leave-on] [--restart-after S] "
             "[--off-timeout S] [--no-beep] [--beep-every N] [--alarm-log FILE] "
             "[--on-alarm PROGRAM] [--mqtt URL [--mqtt-name NAME] [--mqtt-password-file FILE] "
             "[--mqtt-ca FILE] [--mqtt-allow-stop]] [--allow-defaults] [--autotune heater|draw-off "
             "[--autotune-step PERCENT] [--dry-run]] [--program NAME]",
             "Monitors and regulates without a window until --ticks N, a signal that would end it "
             "(SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...) or a halt; then writes the stop line, "
             "switches off the loops it switched on (heater "
             "first) and waits up to --off-timeout for the box to confirm each at 0 (a second "
             "signal ends the wait). Exit status: 0 ran to its end, all confirmed off; 1 halted, "
             "the log lost records or lines of the output were lost; 2 usage; 3 a loop may "
             "still be on. Alarm events go to stdout (ALARM KIND TEXT, CLEAR KIND) and to the "
             "alarm journal. --autotune tunes that loop and ends the run with an AUTOTUNE line "
             "(exit 1 when the experiment did not finish). --program runs a run program of the "
             "profile and ends with it: a line PROGRAM STAGE NAME started|ended REASON "
             "volume=V mL per stage change, the summary PROGRAM END REASON ... at its end (exit "
             "0 when it ran to its end, all confirmed off; 1 when an alarm, a halt, a limit or "
             "a signal ended it).",
             ParseMonitor, MonitorHelp}};
}
