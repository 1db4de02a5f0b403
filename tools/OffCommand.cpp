/*
 * Turns the `off` arguments into options and carries out the switch-off they ask for. ParseOff()
 * yields either a command that prints help or an OffCommand, whose Run() passes the application's
 * device and profile to RunOff(). That builds a Controller to learn the two channel numbers, reads
 * the present powers, leaves sending and confirming to SwitchOffAndConfirm(), and turns its result
 * into messages and an exit status. OffCommands() ties the name, summary, parser and help
 * together.
 */
#include "tools/OffCommand.h"

#include <QCommandLineParser>
#include <iostream>
#include <memory>
#include <ostream>

#include "controller/Controller.h"
#include "controller/SwitchOff.h"
#include "device/Kr52hrd.h"
#include "platform/Kr52App.h"
#include "settings/CNumber.h"
#include "tools/CtlCommand.h"

namespace {

// The monitor's text; where the box never told the power, without a figure.
std::string Warning(const SwitchOffChannel& ch) {
    // A negative power means that no reading exists; RunOff() passes -1 when its own read fails.
    if (ch.iLastPower >= 0) return SwitchOffWarning(ch);
    return CFormat("%s channel %d may still be on: the box did not confirm switching off",
                   LoopDeviceName(ch.Loop), ch.iChannel);
}

class OffCommand : public CtlCommand {
public:
    explicit OffCommand(OffOptions o) : o_(o) {}
    int Run(Kr52App& app, std::string&) override {
        return RunOff(o_, app.Hrd(), app.Profile(), std::cout, std::cerr);
    }

private:
    OffOptions o_;
};

// Three outcomes: false with an error text in `usage`; true with `help` set and the help text in
// `usage`; true with neither, where `o` holds the options and keeps its defaults for what was not
// given.
bool ParseOffOptions(const QStringList& args, OffOptions& o, std::string& usage, bool& help) {
    QCommandLineParser p;
    // Lets -off-timeout be read like --off-timeout instead of as a row of one-letter options.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption optTimeout("off-timeout",
                                        "Wait up to SECONDS (default 60; 0 one try) for the box "
                                        "to confirm each channel off.",
                                        "SECONDS");
    const QCommandLineOption optHelp(QStringList{"h", "help"}, "Show this help.");
    p.addOptions({optTimeout, optHelp});
    // parse() takes the first entry for the program name, hence the "off" in front. Unlike
    // process(), it returns on an error, so the text can be passed back.
    if (!p.parse(QStringList{QStringLiteral("off")} + args)) {
        usage = p.errorText().toStdString();
        return false;
    }
    // Tested before the other arguments, so a help request wins over a stray argument or a bad
    // timeout.
    if (p.isSet(optHelp)) {
        help = true;
        std::string text = p.helpText().toStdString();
        // Cuts the first line of Qt's text, which the usage line below replaces. If there were no
        // newline, npos + 1 wraps to 0 and nothing is erased.
        text.erase(0, text.find('\n') + 1);
        usage =
            "Usage: kr52ctl [--profile FILE] [--port PATH | --simulate] off [--off-timeout "
            "SECONDS]\n\n" +
            std::string(OffCommands().front().summary) + "\n" + text;
        return true;
    }
    if (!p.positionalArguments().isEmpty()) {
        usage = "unexpected argument: " + p.positionalArguments().first().toStdString();
        return false;
    }
    if (p.isSet(optTimeout)) {
        bool ok = false;
        const long long v = p.value(optTimeout).toLongLong(&ok);
        // Text such as "1.5" or an empty value fails the conversion. The upper limit, one day,
        // also keeps the later conversion to milliseconds within an int.
        if (!ok || v < 0 || v > 86400) {
            usage = "--off-timeout: not a number of seconds: '" +
                    p.value(optTimeout).toStdString() + "'";
            return false;
        }
        o.iOffTimeout = v;
    }
    return true;
}

// A null return means failure, with the reason in `usage`. Help is no failure: it becomes a
// command of its own that carries the text.
std::unique_ptr<CtlCommand> ParseOff(const QStringList& args, QString& usage) {
    OffOptions o;
    std::string text;
    bool help = false;
    if (!ParseOffOptions(args, o, text, help)) {
        usage = QString::fromStdString(text);
        return nullptr;
    }
    if (help) return std::make_unique<CtlTextCommand>(text);
    return std::make_unique<OffCommand>(o);
}

// Goes through the parser with --help, so this text and that of `off --help` cannot differ.
std::string OffHelp() {
    OffOptions o;
    std::string text;
    bool help = false;
    ParseOffOptions({QStringLiteral("--help")}, o, text, help);
    return text;
}

}  // namespace

int RunOff(const OffOptions& o, Kr52hrd& hrd, ProfileStore& profile, std::ostream& out,
           std::ostream& err, const std::function<bool(int ms)>& wait,
           const std::function<long long()>& nowMs) {
    // The channels come from the profile's sensor assignment (its defaults where it has none),
    // as every run that could have switched them on took them.
    Controller ctl(profile, &hrd, nullptr);
    // Read before the switch-off starts, so that a channel which stays unconfirmed can be reported
    // with the power it had; -1 marks a failed read.
    PowerData before;
    const bool known = hrd.ReadPowerData(before) != 0;
    auto power = [&](int ch) { return known ? static_cast<int>(before.Byte(ch)) : -1; };

    SwitchOffOptions so;
    // At most 86400 * 1000 = 86,400,000, which fits a 32-bit int; the default 60 gives 60,000.
    so.iTimeoutMs = static_cast<int>(o.iOffTimeout * 1000);
    so.Again.push_back({Loop::Heater, ctl.VirtPBak_PowNum, power(ctl.VirtPBak_PowNum), false});
    so.Again.push_back(
        {Loop::DrawOff, ctl.Virt_SlivClapPowNum, power(ctl.Virt_SlivClapPowNum), false});
    // An empty function is not assigned, so the options keep their own wait and clock.
    if (wait) so.Wait = wait;
    if (nowMs) so.NowMs = nowMs;
    const SwitchOffResult r = SwitchOffAndConfirm(ctl, so);

    // The last exchange's failure says why (a port that does not open, no reply).
    if (!r.AllConfirmed() && !hrd.LastError().empty())
        err << "kr52ctl: off: " << hrd.LastError() << '\n';
    // Each channel is reported by itself: with one confirmed and one not, `out` and `err` get a
    // line each and the status is 3.
    for (const SwitchOffChannel& ch : r.Channels) {
        if (ch.bConfirmed)
            out << LoopDeviceName(ch.Loop) << " channel " << ch.iChannel << " off\n";
        else
            err << "kr52ctl: off: " << Warning(ch) << '\n';
    }
    out << std::flush;
    err << std::flush;
    return r.AllConfirmed() ? 0 : 3;
}

// ParseOffOptions() takes the summary from the front entry of this list, so `off` has to stay
// first.
std::vector<CtlCommandInfo> OffCommands() {
    return {{"off", "[--off-timeout SECONDS]",
             "Switches the heater's and the valve's channels of the profile's sensor assignment "
             "to 0 and waits up to --off-timeout for the box to confirm each, sending the 0 again "
             "about once a second, as monitor does at its end. Exit status: 0 both confirmed off; "
             "3 a channel may still be on (named on stderr).",
             ParseOff, OffHelp}};
}
