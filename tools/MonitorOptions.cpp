// The options of `kr52ctl monitor`: their table, the checks of their form and of how they go
// together, and the help text.
#include <QCommandLineParser>
#include <filesystem>
#include <string>

#include "controller/Loop.h"
#include "platform/MqttOptions.h"
#include "program/ProgramStore.h"
#include "settings/ModeParams.h"
#include "settings/PresetEdit.h"
#include "tools/CtlCommand.h"
#include "tools/MonitorCommand.h"

namespace {

// Writes value even when it returns false: 0 for text that is no number, the number itself when it
// is below 0 or above max. So CheckNumbers parses into a local and hands it to the options after a
// pass. A number too large for long long also fails through ok.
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
    // With nullptr here AddMonitorOptions puts the MQTT options at this place and does not read
    // the row's other fields.
    const char* name;   // "h,help": more than one name
    // Also the name shown for the argument in the help text.
    const char* value;  // nullptr: a switch
    const char* help;
};
// A row makes the parser accept an option and list it in the help, no more. Its value reaches
// MonitorOptions through kMonitorNumbers, one of the Check functions or the assignments in
// ParseMonitorOptions, which look it up by the same spelling.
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
    {"autotune-rule", "RULE",
     "The rule of the proposal: amigo or simc (from the model the experiment identifies), "
     "tyreus-luyben, ziegler-nichols or short-integral (Ziegler-Nichols's gain, half its integral "
     "time; from the ultimate gain and period); default amigo for the heater, short-integral for "
     "the draw-off."},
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
    // Must match a row of kMonitorOptions that takes a value.
    const char* name;
    // Inclusive: 7 for preset lets slot 7 pass and refuses 8.
    long long max;
    // Ends with a space because the quoted value follows: --level 3 gives "--level: must be 0, 1
    // or 2, not '3'".
    const char* what;
    // Called after the range check, so the rows that narrow to int cannot lose digits: their
    // limits are 7 and 2.
    void (*set)(MonitorOptions&, long long);
};
// Negative input is refused for all of these, so the -1 defaults in MonitorOptions keep their
// meaning of "not given" and cannot be typed by the user.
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
// Tested in ParseMonitorOptions before the values are, so --level 9 without --log is answered with
// "--level needs --log".
const NeedsRow kLogNeeds[] = {{"level", "log"}, {"params", "log"}, {"force", "log"}};

void AddMonitorOptions(QCommandLineParser& p) {
    for (const OptionRow& row : kMonitorOptions) {
        if (!row.name) {
            p.addOptions(MqttCommandLineOptions(MqttOptionsOf::Monitor));
            continue;
        }
        // "h,help" becomes two names of one option, so -h is found by isSet("help") too.
        const QStringList names = QString::fromLatin1(row.name).split(QLatin1Char(','));
        const QString help = QString::fromUtf8(row.help);
        p.addOption(row.value ? QCommandLineOption(names, help, QString::fromLatin1(row.value))
                              : QCommandLineOption(names, help));
    }
}

// Expects a parser already filled by AddMonitorOptions, as the option list comes from it. The
// summary is taken from the first entry of MonitorCommands(), which therefore must not be empty.
std::string MonitorHelpText(const QCommandLineParser& p) {
    std::string text = p.helpText().toStdString();
    // Without a newline find gives npos, npos + 1 wraps to 0 and nothing is erased.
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
        // An option not given must be skipped: its value would be an empty string, which is no
        // number, and the run would be refused. The field keeps its default.
        if (!p.isSet(name)) continue;
        long long v = 0;
        if (!ParseNonNegative(p.value(name), n.max, v))
            return std::string("--") + n.name + ": " + n.what + "'" + p.value(name).toStdString() +
                   "'";
        n.set(o, v);
    }
    // An empty string in AlarmLogPath or OnAlarm means "not given", so an explicit empty argument
    // is refused here and not silently ignored. The values themselves are stored at the end of
    // ParseMonitorOptions.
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
    // An empty LogPath stands for no log at all, so it cannot be let through as a name.
    if (o.LogPath.empty()) return "--log: empty file name";
    std::error_code ec;
    // The error_code overload does not throw. If the path cannot be examined it returns false, and
    // the path passes this check.
    if (std::filesystem::exists(o.LogPath, ec) && !p.isSet(QStringLiteral("force")))
        return "--log: " + o.LogPath + " exists; give --force to overwrite it";
    return {};
}

// Checked now, applied once the preset is loaded.
std::string CheckSets(const QCommandLineParser& p, MonitorOptions& o) {
    // values() yields the repeated options in the order given; value() would yield just the last
    // one.
    for (const QString& set : p.values(QStringLiteral("set"))) {
        // Splits at the first '=', so A=B=C is key A with value B=C, and A= hands an empty value
        // to SetPresetValue. Without '=' eq is -1, with an empty key it is 0; both are refused.
        const qsizetype eq = set.indexOf(QLatin1Char('='));
        if (eq <= 0) return "--set: expects KEY=VALUE, not '" + set.toStdString() + "'";
        const std::string key = set.left(eq).toStdString(), value = set.mid(eq + 1).toStdString();
        // A fresh object for each pair: the pair is judged by itself, without the preset or the
        // earlier --set values.
        ModeParams scratch;
        std::string error;
        if (!SetPresetValue(scratch, key, value, error)) return "--set: " + error;
        // A key given twice is kept twice, in order.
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
        // The loop's name doubles as an option name, so it must be spelled as in kMonitorOptions;
        // otherwise isSet is false and the tuning is refused.
        const char* needs = LoopName(loop);  // the loop's own option
        if (!p.isSet(QString::fromLatin1(needs)))
            return "--autotune " + o.Autotune + " needs --" + needs;
    }
    if (p.isSet(QStringLiteral("autotune-step"))) {
        if (!autotune) return "--autotune-step needs --autotune";
        const QString step = p.value(QStringLiteral("autotune-step"));
        bool ok = false;
        o.dAutotuneStep = step.toDouble(&ok);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. 0 is excluded because in dAutotuneStep it stands for the loop's own default.
        if (!ok || !(o.dAutotuneStep > 0 && o.dAutotuneStep <= 100))
            return "--autotune-step: PERCENT must be above 0 and at most 100, not '" +
                   step.toStdString() + "'";
    }
    if (p.isSet(QStringLiteral("autotune-rule"))) {
        if (!autotune) return "--autotune-rule needs --autotune";
        const std::string rule = p.value(QStringLiteral("autotune-rule")).toStdString();
        // LoopDefault marks that no rule was given, so its name is turned down before
        // ParseTuneRule is asked.
        if (rule == TuneRuleName(TuneRule::LoopDefault) || !ParseTuneRule(rule, o.AutotuneRule))
            return "--autotune-rule: RULE must be amigo, simc, tyreus-luyben, ziegler-nichols or "
                   "short-integral, not '" +
                   rule + "'";
    }
    o.bDryRun = p.isSet(QStringLiteral("dry-run"));
    if (o.bDryRun && !autotune) return "--dry-run needs --autotune";
    return {};
}

std::string CheckProgramOption(const QCommandLineParser& p, MonitorOptions& o) {
    if (!p.isSet(QStringLiteral("program"))) return {};
    o.Program = p.value(QStringLiteral("program")).toStdString();
    if (!IsValidProgramName(o.Program)) return "--program: '" + o.Program + "' is no program name";
    // Both decide when the run ends: a program by its own end, an experiment by its result.
    if (p.isSet(QStringLiteral("autotune"))) return "--program and --autotune exclude each other";
    if (p.isSet(QStringLiteral("leave-on")))
        return "--program ends with its loops off: no --leave-on";
    return {};
}

}  // namespace

// Returns true both for a run and for --help, so the caller must look at bHelp first. On false the
// options may be partly filled, since the checks store values as they go, and should not be used.
bool ParseMonitorOptions(const QStringList& args, MonitorOptions& o, std::string& usageText) {
    QCommandLineParser p;
    // Must be set before parse(): it makes -preset 3 mean --preset 3 and not a row of one-letter
    // options.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddMonitorOptions(p);
    auto usage = [&](const std::string& what) {
        usageText = what;
        return false;
    };
    QStringList argv = args;
    // parse() takes the first element for the program's name and skips it; without this the first
    // real option would be lost.
    argv.prepend(QStringLiteral("monitor"));
    // parse() reports a bad option by its result, whereas process() would print the message and
    // exit the program.
    if (!p.parse(argv)) return usage(p.errorText().toStdString());
    // Comes before the checks below, so --help works beside values they would refuse, such as
    // --level 9.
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
    // The first failure ends the loop, so the order decides which message the user sees when
    // several options are wrong.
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
    // An option not given yields an empty string here, which is the "none" of both fields.
    o.AlarmLogPath = p.value(QStringLiteral("alarm-log")).toStdString();
    o.OnAlarm = p.value(QStringLiteral("on-alarm")).toStdString();
    // The MQTT options are checked for their form here; the password file is read at the start.
    std::string error;
    if (!ReadMqttOptions(p, MqttOptionsOf::Monitor, o.Mqtt, error)) return usage(error);
    return true;
}
