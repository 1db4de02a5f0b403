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

#include "alarms/AlarmJournal.h"
#include "alarms/AlarmLifecycle.h"
#include "alarms/AlarmProgram.h"
#include "controller/Controller.h"
#include "controller/SwitchOff.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "platform/Kr52App.h"
#include "platform/StopSignalSet.h"
#include "program/ProgramRunner.h"
#include "program/ProgramStore.h"
#include "remote/MqttSession.h"
#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/PresetEdit.h"
#include "settings/ProfileStore.h"
#include "tools/CtlCommand.h"
#include "tools/MonitorAutotune.h"
#include "tools/MonitorOutput.h"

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

bool ParseMonitorOptions(const QStringList& args, MonitorOptions& o, std::string& usageText) {
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption optPreset("preset", "Load mode preset SLOT (0..7).", "SLOT");
    const QCommandLineOption optHeater("heater", "Switch heater regulation on.");
    const QCommandLineOption optDrawOff("draw-off", "Switch draw-off regulation on.");
    const QCommandLineOption optLog("log", "Write the data log to FILE.", "FILE");
    const QCommandLineOption optLevel("level", "Data log level 0, 1 or 2 (default 0).", "LEVEL");
    const QCommandLineOption optParams("params", "Write the parameter summary into the log.");
    const QCommandLineOption optForce("force", "Overwrite an existing log FILE.");
    const QCommandLineOption optTickMs("tick-ms",
                                       "Timer period in ms (default 1100; 0 runs "
                                       "ticks back to back).",
                                       "MS");
    const QCommandLineOption optTicks("ticks", "Stop after N timer ticks.", "N");
    const QCommandLineOption optQuiet("quiet", "No TICK lines.");
    const QCommandLineOption optLeaveOn("leave-on",
                                        "Leave the regulated channels as they are at "
                                        "the end.");
    const QCommandLineOption optOffTimeout("off-timeout",
                                           "At the end, wait up to SECONDS (default 60; 0 one "
                                           "try) for the box to confirm each loop's channel off.",
                                           "SECONDS");
    const QCommandLineOption optRestart("restart-after", "After a halt, restart after SECONDS.",
                                        "SECONDS");
    const QCommandLineOption optMqtt("mqtt",
                                     "Publish to the MQTT broker at URL "
                                     "(mqtt://[USER@]HOST[:PORT] or mqtts://...).",
                                     "URL");
    const QCommandLineOption optMqttName("mqtt-name", "The column's name in the topics.", "NAME");
    const QCommandLineOption optMqttPw("mqtt-password-file",
                                       "Read the broker password from FILE (owner-only).", "FILE");
    const QCommandLineOption optMqttCa("mqtt-ca", "Verify an mqtts broker with the CA in FILE.",
                                       "FILE");
    const QCommandLineOption optMqttStop("mqtt-allow-stop",
                                         "Accept heater_off and drawoff_off on kr52/NAME/cmd.");
    p.addOptions({optPreset, optHeater, optDrawOff, optLog, optLevel, optParams, optForce,
                  optTickMs, optTicks, optQuiet, optLeaveOn, optRestart, optOffTimeout, optMqtt,
                  optMqttName, optMqttPw, optMqttCa, optMqttStop});
    const QCommandLineOption optNoBeep("no-beep", "The box's buzzer stays silent at alarms.");
    const QCommandLineOption optBeepEvery(
        "beep-every", "Sound the buzzer every N ticks while an alarm lasts (0: only at onset).",
        "N");
    const QCommandLineOption optAlarmLog("alarm-log", "Append the alarm journal to FILE.", "FILE");
    const QCommandLineOption optOnAlarm(
        "on-alarm", "Run PROGRAM with EVENT KIND TEXT at each alarm event.", "PROGRAM");
    p.addOptions({optNoBeep, optBeepEvery, optAlarmLog, optOnAlarm});
    const QCommandLineOption optSet("set",
                                    "Set preset value KEY (e.g. BakMode, dBakNagrevParam, "
                                    "TBak_Pid_K_Prop) for this run only; repeatable.",
                                    "KEY=VALUE");
    const QCommandLineOption optAutotune(
        "autotune",
        "Tune LOOP (heater or draw-off, switched on with --heater or --draw-off) by a relay "
        "experiment once the value has held near its setpoint for a minute; the run ends with "
        "it. The result goes into "
        "--preset SLOT's regulator of the mode in force.",
        "LOOP");
    const QCommandLineOption optAutotuneStep(
        "autotune-step",
        "The relay's first step about the loop's output (default 20 for the heater, 10 for the "
        "draw-off; it grows when the swing is too small for the noise).",
        "PERCENT");
    const QCommandLineOption optAutotuneRule(
        "autotune-rule",
        "The rule of the proposal: amigo or simc (from the model the experiment identifies), "
        "tyreus-luyben, ziegler-nichols or short-integral (Ziegler-Nichols's gain, half its "
        "integral time; from the ultimate gain and period); default amigo for the heater, "
        "short-integral for the draw-off.",
        "RULE");
    const QCommandLineOption optAllowDefaults(
        "allow-defaults",
        "Run with the defaults for keys the preset lacks (refused otherwise when the loops "
        "switched on use them).");
    p.addOption(optAllowDefaults);
    const QCommandLineOption optDryRun("dry-run",
                                       "With --autotune: print the result, store it "
                                       "nowhere.");
    p.addOptions({optAutotune, optAutotuneStep, optAutotuneRule, optDryRun});
    const QCommandLineOption optProgram(
        "program", "Run the profile's run program NAME from the first tick; its end ends the run.",
        "NAME");
    p.addOption(optProgram);
    const QCommandLineOption optHelp(QStringList{"h", "help"}, "Show this help.");
    p.addOption(optSet);
    p.addOption(optHelp);

    auto usage = [&](const std::string& what) {
        usageText = what;
        return false;
    };

    QStringList argv = args;
    argv.prepend(QStringLiteral("monitor"));
    if (!p.parse(argv)) return usage(p.errorText().toStdString());
    if (p.isSet(optHelp)) {
        o.bHelp = true;
        std::string text = p.helpText().toStdString();
        text.erase(0, text.find('\n') + 1);  // the parser's own usage line names no command
        o.HelpText =
            "Usage: kr52ctl [--profile FILE] [--port PATH | --simulate [--sim-...]] monitor "
            "[OPTIONS]\n\n" +
            std::string(MonitorCommands().front().summary) +
            "\nOne tick every 1100 ms (--tick-ms): 600 ticks are about 11 minutes.\n" + text;
        return true;
    }
    if (!p.positionalArguments().isEmpty())
        return usage("unexpected argument: " + p.positionalArguments().first().toStdString());

    const bool hasLog = p.isSet(optLog);
    if (!hasLog && p.isSet(optLevel)) return usage("--level needs --log");
    if (!hasLog && p.isSet(optParams)) return usage("--params needs --log");
    if (!hasLog && p.isSet(optForce)) return usage("--force needs --log");

    long long slot = -1, level = 0, tickMs = kMonitorPeriodMs, ticks = -1, restartAfter = -1,
              offTimeout = 60;
    if (p.isSet(optPreset) && !ParseNonNegative(p.value(optPreset), 7, slot))
        return usage("--preset: SLOT must be 0..7, not '" + p.value(optPreset).toStdString() + "'");
    if (p.isSet(optLevel) && !ParseNonNegative(p.value(optLevel), 2, level))
        return usage("--level: must be 0, 1 or 2, not '" + p.value(optLevel).toStdString() + "'");
    if (p.isSet(optTickMs) && !ParseNonNegative(p.value(optTickMs), 86400000, tickMs))
        return usage("--tick-ms: not a period in ms: '" + p.value(optTickMs).toStdString() + "'");
    if (p.isSet(optTicks) && !ParseNonNegative(p.value(optTicks), 1LL << 40, ticks))
        return usage("--ticks: not a count: '" + p.value(optTicks).toStdString() + "'");
    if (p.isSet(optRestart) && !ParseNonNegative(p.value(optRestart), 86400, restartAfter))
        return usage("--restart-after: not a number of seconds: '" +
                     p.value(optRestart).toStdString() + "'");
    if (p.isSet(optOffTimeout) && !ParseNonNegative(p.value(optOffTimeout), 86400, offTimeout))
        return usage("--off-timeout: not a number of seconds: '" +
                     p.value(optOffTimeout).toStdString() + "'");

    long long beepEvery = -1;
    if (p.isSet(optBeepEvery) && !ParseNonNegative(p.value(optBeepEvery), 1000000, beepEvery))
        return usage("--beep-every: not a number of ticks: '" +
                     p.value(optBeepEvery).toStdString() + "'");
    if (p.isSet(optAlarmLog) && p.value(optAlarmLog).isEmpty())
        return usage("--alarm-log: empty file name");
    if (p.isSet(optOnAlarm) && p.value(optOnAlarm).isEmpty())
        return usage("--on-alarm: empty program name");

    const std::string logPath = hasLog ? p.value(optLog).toStdString() : std::string();
    if (hasLog) {
        if (logPath.empty()) return usage("--log: empty file name");
        std::error_code ec;
        if (std::filesystem::exists(logPath, ec) && !p.isSet(optForce))
            return usage("--log: " + logPath + " exists; give --force to overwrite it");
    }

    // Checked now, applied once the preset is loaded.
    for (const QString& set : p.values(optSet)) {
        const qsizetype eq = set.indexOf(QLatin1Char('='));
        if (eq <= 0) return usage("--set: expects KEY=VALUE, not '" + set.toStdString() + "'");
        const std::string key = set.left(eq).toStdString(), value = set.mid(eq + 1).toStdString();
        ModeParams scratch;
        std::string error;
        if (!SetPresetValue(scratch, key, value, error)) return usage("--set: " + error);
        o.Sets.emplace_back(key, value);
    }

    if (p.isSet(optAutotune)) {
        o.Autotune = p.value(optAutotune).toStdString();
        if (o.Autotune != "heater" && o.Autotune != "draw-off")
            return usage("--autotune: LOOP must be heater or draw-off, not '" + o.Autotune + "'");
        if (o.Autotune == "heater" && !p.isSet(optHeater))
            return usage("--autotune heater needs --heater");
        if (o.Autotune == "draw-off" && !p.isSet(optDrawOff))
            return usage("--autotune draw-off needs --draw-off");
    }
    if (p.isSet(optAutotuneStep)) {
        if (!p.isSet(optAutotune)) return usage("--autotune-step needs --autotune");
        bool ok = false;
        o.dAutotuneStep = p.value(optAutotuneStep).toDouble(&ok);
        if (!ok || !(o.dAutotuneStep > 0 && o.dAutotuneStep <= 100))
            return usage("--autotune-step: PERCENT must be above 0 and at most 100, not '" +
                         p.value(optAutotuneStep).toStdString() + "'");
    }
    if (p.isSet(optAutotuneRule)) {
        if (!p.isSet(optAutotune)) return usage("--autotune-rule needs --autotune");
        const std::string rule = p.value(optAutotuneRule).toStdString();
        if (rule == TuneRuleName(TuneRule::LoopDefault) || !ParseTuneRule(rule, o.AutotuneRule))
            return usage(
                "--autotune-rule: RULE must be amigo, simc, tyreus-luyben, ziegler-nichols or "
                "short-integral, "
                "not '" +
                rule + "'");
    }
    if (p.isSet(optDryRun) && !p.isSet(optAutotune)) return usage("--dry-run needs --autotune");
    o.bDryRun = p.isSet(optDryRun);
    if (p.isSet(optProgram)) {
        o.Program = p.value(optProgram).toStdString();
        if (!IsValidProgramName(o.Program))
            return usage("--program: '" + o.Program + "' is no program name");
        if (p.isSet(optAutotune)) return usage("--program and --autotune exclude each other");
        if (p.isSet(optLeaveOn)) return usage("--program ends with its loops off: no --leave-on");
    }

    o.iSlot = static_cast<int>(slot);
    o.iLevel = static_cast<int>(level);
    o.iTickMs = tickMs;
    o.iTicks = ticks;
    o.iRestartAfter = restartAfter;
    o.iOffTimeout = offTimeout;
    o.LogPath = logPath;
    o.bHeater = p.isSet(optHeater);
    o.bDrawOff = p.isSet(optDrawOff);
    o.bParams = p.isSet(optParams);
    o.bQuiet = p.isSet(optQuiet);
    o.bLeaveOn = p.isSet(optLeaveOn);
    o.bAllowDefaults = p.isSet(optAllowDefaults);

    // The MQTT options are checked for their form here; the password file is read at the start.
    MqttEndpoint endpoint;
    std::string error;
    o.bMqttUrl = p.isSet(optMqtt);
    o.Mqtt.Url = p.value(optMqtt).toStdString();
    if (o.bMqttUrl && !ParseMqttUrl(o.Mqtt.Url, endpoint, error)) return usage(error);
    o.bMqttName = p.isSet(optMqttName);
    o.Mqtt.Name = p.value(optMqttName).toStdString();
    if (o.bMqttName && !ValidMqttName(o.Mqtt.Name))
        return usage("--mqtt-name: letters, digits, '-' and '_' only (1 to 64), not '" +
                     o.Mqtt.Name + "'");
    o.bMqttPasswordFile = p.isSet(optMqttPw);
    o.Mqtt.PasswordFile = p.value(optMqttPw).toStdString();
    if (o.bMqttPasswordFile && o.Mqtt.PasswordFile.empty())
        return usage("--mqtt-password-file: empty file name");
    o.bMqttCa = p.isSet(optMqttCa);
    o.Mqtt.CaFile = p.value(optMqttCa).toStdString();
    if (o.bMqttCa && o.Mqtt.CaFile.empty()) return usage("--mqtt-ca: empty file name");
    o.Mqtt.bAllowStop = p.isSet(optMqttStop);
    o.bNoBeep = p.isSet(optNoBeep);
    o.iBeepEvery = beepEvery;
    o.AlarmLogPath = p.value(optAlarmLog).toStdString();
    o.OnAlarm = p.value(optOnAlarm).toStdString();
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

// The run itself; `out` and `err` are streams over the output queues, `outQ` takes the TICK
// lines.
int RunMonitorQueued(const MonitorOptions& o, Kr52hrd& hrd, ProfileStore& profile,
                     std::ostream& out, LineQueue& outQ, std::ostream& err, LineQueue& errQ,
                     const std::function<void(int ms)>& advanceClock) {
    auto usage = [&](const std::string& what) {
        err << "kr52ctl: monitor: " << what << '\n' << std::flush;
        return 2;
    };
    const long long slot = o.iSlot, level = o.iLevel, tickMs = o.iTickMs, ticks = o.iTicks,
                    restartAfter = o.iRestartAfter;
    const std::string& logPath = o.LogPath;
    const bool hasLog = !logPath.empty();

    // What the run reads of the profile at its start is one state of the file, read under its
    // lock; the lock is let go before anything is switched on.
    auto startup = std::make_unique<ProfileTransaction>(profile);
    if (!startup->Ok()) return usage(startup->Error());

    HeadlessView view(err);
    Controller ctl(profile, &hrd, &view);
    ctl.UpdateData(false);

    // Alarms: no one acknowledges here, so each clears when its condition has gone.
    AlarmLifecycle alarms([&ctl] { ctl.RequestBeep(); });
    LoadAlarmSettings(profile, alarms.Settings);
    if (o.bNoBeep) alarms.Settings.bBeep = 0;
    if (o.iBeepEvery >= 0) alarms.Settings.iBeepPeriod = static_cast<int>(o.iBeepEvery);
    alarms.bAutoClear = true;
    alarms.Clock = [&ctl] { return ctl.ClockNow(); };
    AlarmLines alarmLines(out);
    // Both tell their failures from threads of their own.
    AlarmJournal journal(
        o.AlarmLogPath.empty() ? DefaultAlarmJournalPath() : o.AlarmLogPath,
        [&errQ](const std::string& text) { errQ.Push("kr52ctl: monitor: " + text + "\n"); });
    std::unique_ptr<AlarmProgram> program;
    if (!o.OnAlarm.empty())
        program = std::make_unique<AlarmProgram>(
            o.OnAlarm,
            [&errQ](const std::string& t) {
                errQ.Push("kr52ctl: monitor: --on-alarm: " + t + "\n");
            },
            std::chrono::seconds(30), [&errQ](const std::string& text) { errQ.Push(text); });
    alarms.AddListener(&alarmLines);
    alarms.AddListener(&journal);
    if (program) alarms.AddListener(program.get());
    ctl.AddTickListener(&alarms);
    struct Detach {
        Controller& c;
        AlarmLifecycle& a;
        ~Detach() { c.RemoveTickListener(&a); }
    } detach{ctl, alarms};
    // The events of the run reach the program before the monitor ends; a second stop signal
    // ends the wait.
    auto finishAlarms = [&] {
        alarmLines.Flush();
        if (program)
            program->Finish(std::chrono::seconds(30), [] { return gStopSignals.load() > 1; });
        journal.Close();
    };

    std::vector<std::string> missing;  // the preset's keys that the load did not take
    bool readOk = true;
    if (slot >= 0) {
        // The name and the values as the file holds them at one moment.
        ProfileTransaction t(profile);
        if (!t.Ok()) return usage(t.Error());
        const std::string section = ModeSectionName(static_cast<int>(slot));
        const std::string name = profile.GetProfileString(section, "ModeName", "");
        if (!IsValidPresetName(name))
            return usage("preset " + std::to_string(slot) +
                         " is empty (Недопустимое имя); see kr52ctl preset list");
        std::string modeName;
        readOk = ReadModeData(profile, static_cast<int>(slot), ctl, modeName);
        if (!readOk) missing = MissingPresetKeys(profile, static_cast<int>(slot));
        ctl.UpdateData(false);
    }
    if (!o.Sets.empty()) {
        for (const auto& [key, value] : o.Sets) {
            std::string error;
            if (!SetPresetValue(ctl, key, value, error)) return usage("--set: " + error);
            missing.erase(std::remove(missing.begin(), missing.end(), key), missing.end());
        }
        ctl.UpdateData(false);
    }
    // An unattended run never regulates with values nobody set: a key the switched-on loops use
    // that the preset lacks refuses the run, unless the defaults are asked for.
    if (!missing.empty() && !o.bAllowDefaults) {
        std::string lacking;
        for (const std::string& key : PresetKeysUsed(ctl, o.bHeater, o.bDrawOff))
            if (std::find(missing.begin(), missing.end(), key) != missing.end())
                lacking += ' ' + key;
        if (!lacking.empty())
            return usage("preset " + std::to_string(slot) + " lacks keys the run uses:" + lacking +
                         "; see kr52ctl preset show " + std::to_string(slot) +
                         " (--allow-defaults runs with the defaults for them)");
    }
    if (!readOk) err << "Error read\n" << std::flush;
    // A regulator with crossed output limits holds its output at a limit whatever the value.
    for (const bool heater : {true, false}) {
        if (!(heater ? o.bHeater : o.bDrawOff)) continue;
        const PresetRegulator* r = LoopRegulator(heater, heater ? ctl.BakMode : ctl.SlivMode);
        if (!r) continue;
        const PidData& pid = ctl.*r->pid;
        if (pid.dOutLLim > pid.dOutHLim)
            return usage(std::string(heater ? "--heater" : "--draw-off") + ": the regulator " +
                         r->prefix + " (" + r->title + ") has its output low limit " +
                         CFormat("%g", pid.dOutLLim) + " above its high limit " +
                         CFormat("%g", pid.dOutHLim));
    }

    if (o.bHeater && ctl.BakMode == 0)
        return usage("--heater: the heater mode is \"Не используется\"");
    if (o.bDrawOff && ctl.SlivMode == 0)
        return usage("--draw-off: the draw-off mode is \"Не используется\"");
    std::unique_ptr<MonitorAutotune> autotune;
    if (!o.Autotune.empty()) {
        const TuneLoop loop = o.Autotune == "heater" ? TuneLoop::Heater : TuneLoop::DrawOff;
        if (!ctl.LoopPid(loop))
            return usage(
                "--autotune " + o.Autotune + ": the mode has no regulator (" +
                (loop == TuneLoop::Heater ? BakModeName(ctl.BakMode) : SlivModeName(ctl.SlivMode)) +
                ")");
        AutoTuneOptions to;
        if (o.dAutotuneStep > 0) to.dStepPct = to.dDrawOffStepPct = o.dAutotuneStep;
        to.rule = o.AutotuneRule;
        autotune = std::make_unique<MonitorAutotune>(ctl, loop, to, out);
        // After the alarm lines: an alarm that ends the experiment is said first.
        alarms.AddListener(autotune.get());
    }
    struct DetachTune {
        AlarmLifecycle& a;
        MonitorAutotune* t;
        ~DetachTune() {
            if (t) a.RemoveListener(t);
        }
    } detachTune{alarms, autotune.get()};

    // Remote monitoring: the profile's section "MQTT", each key replaced by its option.
    MqttSettings mqtt;
    LoadMqttSettings(profile, mqtt);
    if (o.bMqttUrl) mqtt.Url = o.Mqtt.Url;
    if (o.bMqttName) mqtt.Name = o.Mqtt.Name;
    if (o.bMqttPasswordFile) mqtt.PasswordFile = o.Mqtt.PasswordFile;
    if (o.bMqttCa) mqtt.CaFile = o.Mqtt.CaFile;
    if (o.Mqtt.bAllowStop) mqtt.bAllowStop = true;
    RunProgram runProgram;
    if (!o.Program.empty()) {
        if (!ReadProgram(profile, o.Program, runProgram))
            return usage("--program: no program '" + o.Program + "'; see kr52ctl program list");
        const std::string problem = CheckProgram(runProgram);
        if (!problem.empty()) return usage("--program " + o.Program + ": " + problem);
    }
    startup->Commit();  // the start writes nothing: only lets the lock go
    startup.reset();
    if (mqtt.Url.empty()) {
        if (o.bMqttName || o.bMqttPasswordFile || o.bMqttCa || o.Mqtt.bAllowStop)
            return usage("the --mqtt-* options need --mqtt URL");
    }
    std::unique_ptr<MqttSession> remote;
    if (!mqtt.Url.empty()) {
        MqttRunConfig config;
        std::string error;
        if (!PrepareMqtt(mqtt, config, error)) return usage(error);
        config.Units = ctl.Units;
        remote = std::make_unique<MqttSession>(config);
        // Before any loop is on: a client that cannot be set up ends the run with nothing done.
        if (!remote->Start(ctl, error)) return usage(error);
        remote->AttachAlarms(alarms);
    }

    // A stop signal during the preparation: no loop is switched on.
    std::optional<SuspendGuard> noSuspend;
    if ((o.bHeater || o.bDrawOff) && !StopRequested()) noSuspend.emplace();
    if (o.bHeater && !StopRequested()) {
        ctl.Form.Check[IDC_BAK_ENABLE] = 1;
        ctl.OnBakEnable();
    }
    if (o.bDrawOff && !StopRequested()) {
        ctl.Form.Check[IDC_SLIV_ENABLE] = 1;
        ctl.OnSlivEnable();
    }

    // The loops it switched on (the only ones enabled here) are switched off, heater first, and
    // confirmed at 0; false when a channel may still be on, each such channel named on stderr.
    // A signal that arrives after the run has ended (`signalsSeen` those before) ends the
    // waiting: the first one may have ended the run itself.
    SwitchOffResult lastOff;
    auto switchOff = [&](int signalsSeen) {
        if (o.bLeaveOn) return true;
        SwitchOffOptions so;
        so.iTimeoutMs = static_cast<int>(o.iOffTimeout * 1000);
        if (tickMs == 0 && advanceClock) {
            auto virtualMs = std::make_shared<long long>(0);
            so.NowMs = [virtualMs] { return *virtualMs; };
            so.Wait = [&, virtualMs](int ms) {
                if (gStopSignals.load() > signalsSeen) return false;
                advanceClock(ms);
                *virtualMs += ms;
                return true;
            };
        } else {
            so.Wait = [signalsSeen](int ms) {
                WaitInterruptible(ms, signalsSeen);
                return gStopSignals.load() <= signalsSeen;
            };
        }
        const SwitchOffResult r = SwitchOffAndConfirm(ctl, so);
        lastOff = r;
        for (const SwitchOffChannel& ch : r.Channels)
            if (!ch.bConfirmed) {
                err << "kr52ctl: monitor: " << SwitchOffWarning(ch) << '\n';
                alarms.RaiseOff(ch.iChannel, ch.iLastPower,
                                ch.Loop == "heater" ? "нагреватель" : "клапан отбора");
            }
        err << std::flush;
        return r.AllConfirmed();
    };

    if (hasLog) {
        view.logPath = logPath;
        // Back to back there is no period to keep: a full queue waits for the disk a while
        // rather than losing records, and holds a longer run of them.
        if (tickMs == 0) {
            ctl.LogHooks.iQueueCapacity = 1024;
            ctl.LogHooks.iFullWaitMs = 5000;
            ctl.LogHooks.iLingerMs = 20;
        }
        ctl.Form.Check[IDC_FILE_WRITE] = 1;
        ctl.Form.Sel[IDC_OUT_TYPE] = static_cast<int>(level);
        ctl.Form.Check[IDC_PARAM_OUT] = o.bParams ? 1 : 0;
        ctl.OnDataFileSwitch();
        if (!ctl.DataFileOpen()) {
            // A log in use by another program (said as the window's message) is not this run's
            // to write: a usage error.
            const bool inUse = ctl.iDataFileHolder != 0;
            if (!inUse && !ctl.DataFileError.empty())
                err << "kr52ctl: monitor: " << logPath << ": " << ctl.DataFileError << '\n'
                    << std::flush;
            const bool allOff = switchOff(gStopSignals.load());
            finishAlarms();
            return !allOff ? 3 : inUse ? 2 : 1;
        }
    }

    std::string lastStatus = ctl.StatusText;
    auto reportStatus = [&]() {
        if (ctl.StatusText == lastStatus) return;
        lastStatus = ctl.StatusText;
        if (!StartsWith(lastStatus, "NumCycles=")) out << lastStatus << '\n' << std::flush;
    };
    bool saidSuspend = false;
    auto sayNoSuspend = [&] {
        if (saidSuspend || gSuspendTries.load() == 0) return;
        saidSuspend = true;
        err << "kr52ctl: monitor: a running monitor cannot be suspended while a loop is on; "
               "stop it with Ctrl-C (the loops are switched off)\n"
            << std::flush;
    };

    // Between ticks: what came from the broker, said on stderr, commands acted on here.
    auto pollRemote = [&]() {
        if (!remote) return;
        for (const std::string& line : remote->Poll())
            err << "kr52ctl: monitor: " << line << '\n' << std::flush;
    };

    ctl.Form.Check[IDC_MONITOR] = 1;
    ctl.OnMonitorSwitch();
    reportStatus();

    // The run program: its lines among the others, its switch-off the run's own.
    std::unique_ptr<ProgramRunner> runner;
    bool programOffOk = true;
    double programS = 0.0;  // back to back: the virtual clock's seconds
    if (!o.Program.empty() && !StopRequested()) {
        runner = std::make_unique<ProgramRunner>(ctl, &alarms);
        runner->OnEvent = [&out](const ProgramEvent& e) {
            out << FormatProgramEvent(e) << '\n' << std::flush;
        };
        runner->SwitchOff = [&] {
            programOffOk = switchOff(gStopSignals.load()) && programOffOk;
            return lastOff;
        };
        if (tickMs == 0 && advanceClock) runner->ClockS = [&programS] { return programS; };
        ctl.AddTickListener(runner.get());
        std::string error;
        if (!runner->Start(runProgram, error)) {
            ctl.RemoveTickListener(runner.get());
            err << "kr52ctl: monitor: --program " << o.Program << ": " << error << '\n'
                << std::flush;
            ctl.Form.Check[IDC_MONITOR] = 0;
            ctl.OnMonitorSwitch();
            const bool allOff = switchOff(gStopSignals.load());
            finishAlarms();
            return allOff ? 2 : 3;
        }
    }
    struct DetachRunner {
        Controller& c;
        ProgramRunner* r;
        ~DetachRunner() {
            if (r) c.RemoveTickListener(r);
        }
    } detachRunner{ctl, runner.get()};

    const bool quiet = o.bQuiet;
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    long long done = 0;
    bool halted = false;
    while (!StopRequested() && (ticks < 0 || done < ticks)) {
        if (tickMs > 0) {
            next += std::chrono::milliseconds(tickMs);
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            if (wait.count() < 0) next = Clock::now();  // late: no burst of catch-up ticks
            WaitInterruptible(wait.count());
            if (StopRequested()) break;
        } else if (StopRequested()) {
            break;
        }
        pollRemote();
        const int cyclesBefore = ctl.NumCycles;
        ctl.MonitorTick(kMonitorTimerId);
        ++done;
        sayNoSuspend();
        // Back to back (a rehearsal on the virtual clock included) the log waits for the disk
        // when its queue is full, so no record is lost (see the hooks set where it is opened).
        if (tickMs == 0 && advanceClock) advanceClock(kMonitorPeriodMs);
        reportStatus();
        if (ctl.NumCycles != cyclesBefore && !quiet) {
            out << std::flush;  // whatever came before it stays before it
            outQ.Push(CFormat("TICK %d TBak=%.2f PBak=%.2f TDef=%.2f TCol=%.2f PowBak=%d "
                              "PowCol=%d\n",
                              ctl.iTickNum, ctl.TBak, ctl.PBak, ctl.TDef, ctl.TCol, ctl.PowBak,
                              ctl.PowCol),
                      LineQueue::Kind::Tick);
        }
        alarmLines.Flush();
        halted = ctl.bMonitoring && ctl.iLinkRetries <= 0;
        // The experiment ends the run, whatever ended it.
        if (autotune && !autotune->AfterTick()) break;
        if (runner) {
            if (tickMs == 0 && advanceClock) programS += kMonitorPeriodMs / 1000.0;
            runner->Step();
            if (remote) remote->Monitor().SetProgram(RemoteProgramOf(*runner));
            alarmLines.Flush();
            if (!runner->Active()) break;
        }
        if (halted) {
            if (ctl.StatusText == "Ошибка связи") {
                // The first failure of the failing tick, as the tick record keeps it.
                const std::string& why = ctl.LastTickRecord().FailReason;
                err << "kr52ctl: monitor: link failure: "
                    << (why.empty() ? std::string("no reply") : why) << '\n'
                    << std::flush;
            }
            // With the ticks used up the run ends halted; no pause and restart for nothing.
            if (restartAfter < 0 || (ticks >= 0 && done >= ticks)) break;
            WaitInterruptible(restartAfter * 1000);
            if (tickMs == 0 && advanceClock) advanceClock(static_cast<int>(restartAfter * 1000));
            if (StopRequested()) break;
            ctl.OnRestart();
            reportStatus();
            alarmLines.Flush();
            halted = false;
            next = Clock::now();
        }
    }

    const int signalsAtEnd = gStopSignals.load();
    // A program the run outlived (a signal, --ticks) ends with it.
    if (runner && runner->Active()) runner->End("stopped");
    // The stop: its line reaches the log whatever signals arrive meanwhile.
    ctl.Form.Check[IDC_MONITOR] = 0;
    ctl.OnMonitorSwitch();
    reportStatus();
    const bool allOff = switchOff(signalsAtEnd);
    noSuspend.reset();
    sayNoSuspend();
    const bool tuned =
        !autotune || autotune->Finish(profile, static_cast<int>(slot), o.bDryRun, err);
    bool logLost = false;
    if (ctl.DataFileOpen()) {
        ctl.Form.Check[IDC_FILE_WRITE] = 0;
        ctl.OnDataFileSwitch();
        if (ctl.iLogLost > 0) {
            err << "kr52ctl: monitor: the data log is incomplete: " << ctl.iLogLost
                << " records not written (" << ctl.LogLostReason << ")\n";
            logLost = true;
        } else if (!ctl.LogLostReason.empty()) {
            err << "kr52ctl: monitor: the data log may be incomplete: " << ctl.LogLostReason
                << '\n';
            logLost = true;
        }
        err << std::flush;
    }
    finishAlarms();
    if (remote) {
        pollRemote();
        remote->Stop();  // the last status, then "offline"
    }
    if (!allOff || !programOffOk) return 3;
    if (runner && !runner->Completed()) return 1;
    return halted || logLost || !tuned ? 1 : 0;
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
        status = RunMonitorQueued(o, hrd, profile, out, outQ, err, errQ, advanceClock);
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
