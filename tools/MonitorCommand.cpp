#include "tools/MonitorCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "platform/Kr52App.h"
#include "platform/MqttOptions.h"
#include "platform/StopSignalSet.h"
#include "program/ProgramStore.h"
#include "run/ColumnRun.h"
#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/PresetEdit.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"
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

bool ParseNonNegative(const QString& text, long long max, long long& value) {
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok && value >= 0 && value <= max;
}

}  // namespace

namespace {

// The options in the order the help lists them; a row without a name stands for the MQTT
// options (platform/MqttOptions.h).
struct OptionRow {
    const char* name;   // "h,help": more than one name
    const char* value;  // nullptr: a switch
    const char* help;
};
const OptionRow kMonitorOptions[] = {
    {"preset", "SLOT", "Load mode preset SLOT (0..7)."},
    {"heater", nullptr, "Switch heater regulation on."},
    {"draw-off", nullptr, "Switch draw-off regulation on."},
    {"log", "FILE", "Write the data log to FILE."},
    {"level", "LEVEL", "Data log level 0, 1 or 2 (default 0)."},
    {"params", nullptr, "Write the parameter summary into the log."},
    {"force", nullptr, "Overwrite an existing log FILE."},
    {"tick-ms", "MS", "Timer period in ms (default 1100; 0 runs ticks back to back)."},
    {"ticks", "N", "Stop after N timer ticks."},
    {"quiet", nullptr, "No TICK lines."},
    {"leave-on", nullptr, "Leave the regulated channels as they are at the end."},
    {"restart-after", "SECONDS", "After a halt, restart after SECONDS."},
    {"off-timeout", "SECONDS",
     "At the end, wait up to SECONDS (default 60; 0 one try) for the box to confirm each loop's "
     "channel off."},
    {nullptr, nullptr, nullptr},
    {"no-beep", nullptr, "The box's buzzer stays silent at alarms."},
    {"beep-every", "N", "Sound the buzzer every N ticks while an alarm lasts (0: only at onset)."},
    {"alarm-log", "FILE", "Append the alarm journal to FILE."},
    {"on-alarm", "PROGRAM", "Run PROGRAM with EVENT KIND TEXT at each alarm event."},
    {"allow-defaults", nullptr,
     "Run with the defaults for keys the preset lacks (refused otherwise when the loops switched "
     "on use them)."},
    {"autotune", "LOOP",
     "Tune LOOP (heater or draw-off, switched on with --heater or --draw-off) by a relay "
     "experiment once the value has held near its setpoint for a minute; the run ends with it. "
     "The result goes into --preset SLOT's regulator of the mode in force."},
    {"autotune-step", "PERCENT",
     "The relay's first step about the loop's output (default 20 for the heater, 10 for the "
     "draw-off; it grows when the swing is too small for the noise)."},
    {"dry-run", nullptr, "With --autotune: print the result, store it nowhere."},
    {"program", "NAME",
     "Run the profile's run program NAME from the first tick; its end ends the run."},
    {"set", "KEY=VALUE",
     "Set preset value KEY (e.g. BakMode, dBakNagrevParam, TBak_Pid_K_Prop) for this run only; "
     "repeatable."},
    {"h,help", nullptr, "Show this help."},
};

// The whole numbers: each within 0..max, else the message "--NAME: " + what + "'VALUE'".
struct NumberRow {
    const char* name;
    long long max;
    const char* what;
    void (*set)(MonitorOptions&, long long);
};
const NumberRow kMonitorNumbers[] = {
    {"preset", 7, "SLOT must be 0..7, not ",
     [](MonitorOptions& o, long long v) { o.iSlot = static_cast<int>(v); }},
    {"level", 2, "must be 0, 1 or 2, not ",
     [](MonitorOptions& o, long long v) { o.iLevel = static_cast<int>(v); }},
    {"tick-ms", 86400000,
     "not a period in ms: ", [](MonitorOptions& o, long long v) { o.iTickMs = v; }},
    {"ticks", 1LL << 40, "not a count: ", [](MonitorOptions& o, long long v) { o.iTicks = v; }},
    {"restart-after", 86400,
     "not a number of seconds: ", [](MonitorOptions& o, long long v) { o.iRestartAfter = v; }},
    {"off-timeout", 86400,
     "not a number of seconds: ", [](MonitorOptions& o, long long v) { o.iOffTimeout = v; }},
    {"beep-every", 1000000,
     "not a number of ticks: ", [](MonitorOptions& o, long long v) { o.iBeepEvery = v; }},
};

// Options that mean nothing without another one: "--NEED needs --OTHER".
struct NeedsRow {
    const char* option;
    const char* needs;
};
const NeedsRow kLogNeeds[] = {{"level", "log"}, {"params", "log"}, {"force", "log"}};

void AddMonitorOptions(QCommandLineParser& p) {
    for (const OptionRow& row : kMonitorOptions) {
        if (!row.name) {
            p.addOptions(MqttCommandLineOptions(MqttOptionsOf::Monitor));
            continue;
        }
        const QStringList names = QString::fromLatin1(row.name).split(QLatin1Char(','));
        const QString help = QString::fromUtf8(row.help);
        p.addOption(row.value ? QCommandLineOption(names, help, QString::fromLatin1(row.value))
                              : QCommandLineOption(names, help));
    }
}

std::string MonitorHelpText(const QCommandLineParser& p) {
    std::string text = p.helpText().toStdString();
    text.erase(0, text.find('\n') + 1);  // the parser's own usage line names no command
    return "Usage: kr52ctl [--profile FILE] [--port PATH | --simulate [--sim-...]] monitor "
           "[OPTIONS]\n\n" +
           std::string(MonitorCommands().front().summary) +
           "\nOne tick every 1100 ms (--tick-ms): 600 ticks are about 11 minutes.\n" + text;
}

// The checks of the options' form and of how they go together, in the order they are made;
// each returns the usage message, empty when it passes.
std::string CheckNumbers(const QCommandLineParser& p, MonitorOptions& o) {
    for (const NumberRow& n : kMonitorNumbers) {
        const QString name = QString::fromLatin1(n.name);
        if (!p.isSet(name)) continue;
        long long v = 0;
        if (!ParseNonNegative(p.value(name), n.max, v))
            return std::string("--") + n.name + ": " + n.what + "'" + p.value(name).toStdString() +
                   "'";
        n.set(o, v);
    }
    for (const char* name : {"alarm-log", "on-alarm"}) {
        const QString option = QString::fromLatin1(name);
        if (p.isSet(option) && p.value(option).isEmpty())
            return std::string("--") + name +
                   (std::string(name) == "alarm-log" ? ": empty file name"
                                                     : ": empty program name");
    }
    return {};
}

std::string CheckLog(const QCommandLineParser& p, MonitorOptions& o) {
    if (!p.isSet(QStringLiteral("log"))) return {};
    o.LogPath = p.value(QStringLiteral("log")).toStdString();
    if (o.LogPath.empty()) return "--log: empty file name";
    std::error_code ec;
    if (std::filesystem::exists(o.LogPath, ec) && !p.isSet(QStringLiteral("force")))
        return "--log: " + o.LogPath + " exists; give --force to overwrite it";
    return {};
}

// Checked now, applied once the preset is loaded.
std::string CheckSets(const QCommandLineParser& p, MonitorOptions& o) {
    for (const QString& set : p.values(QStringLiteral("set"))) {
        const qsizetype eq = set.indexOf(QLatin1Char('='));
        if (eq <= 0) return "--set: expects KEY=VALUE, not '" + set.toStdString() + "'";
        const std::string key = set.left(eq).toStdString(), value = set.mid(eq + 1).toStdString();
        ModeParams scratch;
        std::string error;
        if (!SetPresetValue(scratch, key, value, error)) return "--set: " + error;
        o.Sets.emplace_back(key, value);
    }
    return {};
}

std::string CheckAutotune(const QCommandLineParser& p, MonitorOptions& o) {
    const bool autotune = p.isSet(QStringLiteral("autotune"));
    if (autotune) {
        o.Autotune = p.value(QStringLiteral("autotune")).toStdString();
        Loop loop;
        if (!LoopFromName(o.Autotune, loop))
            return "--autotune: LOOP must be heater or draw-off, not '" + o.Autotune + "'";
        const char* needs = loop == Loop::Heater ? "heater" : "draw-off";
        if (!p.isSet(QString::fromLatin1(needs)))
            return "--autotune " + o.Autotune + " needs --" + needs;
    }
    if (p.isSet(QStringLiteral("autotune-step"))) {
        if (!autotune) return "--autotune-step needs --autotune";
        const QString step = p.value(QStringLiteral("autotune-step"));
        bool ok = false;
        o.dAutotuneStep = step.toDouble(&ok);
        if (!ok || !(o.dAutotuneStep > 0 && o.dAutotuneStep <= 100))
            return "--autotune-step: PERCENT must be above 0 and at most 100, not '" +
                   step.toStdString() + "'";
    }
    o.bDryRun = p.isSet(QStringLiteral("dry-run"));
    if (o.bDryRun && !autotune) return "--dry-run needs --autotune";
    return {};
}

std::string CheckProgramOption(const QCommandLineParser& p, MonitorOptions& o) {
    if (!p.isSet(QStringLiteral("program"))) return {};
    o.Program = p.value(QStringLiteral("program")).toStdString();
    if (!IsValidProgramName(o.Program)) return "--program: '" + o.Program + "' is no program name";
    if (p.isSet(QStringLiteral("autotune"))) return "--program and --autotune exclude each other";
    if (p.isSet(QStringLiteral("leave-on")))
        return "--program ends with its loops off: no --leave-on";
    return {};
}

}  // namespace

bool ParseMonitorOptions(const QStringList& args, MonitorOptions& o, std::string& usageText) {
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddMonitorOptions(p);
    auto usage = [&](const std::string& what) {
        usageText = what;
        return false;
    };
    QStringList argv = args;
    argv.prepend(QStringLiteral("monitor"));
    if (!p.parse(argv)) return usage(p.errorText().toStdString());
    if (p.isSet(QStringLiteral("help"))) {
        o.bHelp = true;
        o.HelpText = MonitorHelpText(p);
        return true;
    }
    if (!p.positionalArguments().isEmpty())
        return usage("unexpected argument: " + p.positionalArguments().first().toStdString());
    for (const NeedsRow& n : kLogNeeds)
        if (p.isSet(QString::fromLatin1(n.option)) && !p.isSet(QString::fromLatin1(n.needs)))
            return usage(std::string("--") + n.option + " needs --" + n.needs);
    for (auto check : {CheckNumbers, CheckLog, CheckSets, CheckAutotune, CheckProgramOption})
        if (const std::string problem = check(p, o); !problem.empty()) return usage(problem);

    auto set = [&p](const char* name) { return p.isSet(QString::fromLatin1(name)); };
    o.bHeater = set("heater");
    o.bDrawOff = set("draw-off");
    o.bParams = set("params");
    o.bQuiet = set("quiet");
    o.bLeaveOn = set("leave-on");
    o.bAllowDefaults = set("allow-defaults");
    o.bNoBeep = set("no-beep");
    o.AlarmLogPath = p.value(QStringLiteral("alarm-log")).toStdString();
    o.OnAlarm = p.value(QStringLiteral("on-alarm")).toStdString();
    // The MQTT options are checked for their form here; the password file is read at the start.
    std::string error;
    if (!ReadMqttOptions(p, MqttOptionsOf::Monitor, o.Mqtt, error)) return usage(error);
    return true;
}

namespace {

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
        if (auto* sim = dynamic_cast<SimSerialDriver*>(&app.Port().Driver()))
            if (o_.iTickMs == 0) {
                sim->UseVirtualClock();
                advance = [sim](int ms) { sim->AdvanceMs(ms); };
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
