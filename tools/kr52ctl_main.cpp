// kr52ctl: the KR7052 from a terminal.
//   kr52ctl [--port PATH] [--profile FILE] [--trace] [--simulate [--sim-...]] COMMAND [ARGS]
// Exit status: 0 success, 1 a device or port failure or lost output, 2 a usage error, 3 a
// channel may still be on (monitor, off).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "device/SerialDriver.h"
#include "platform/Kr52App.h"
#include "platform/StderrTraceSink.h"
#include "sim/SimCli.h"
#include "tools/CtlCommand.h"
#include "tools/LogCommand.h"
#include "tools/MonitorCommand.h"
#include "tools/OffCommand.h"
#include "tools/PortsCommand.h"

namespace {

std::vector<CtlCommandInfo> AllCommands() {
    std::vector<CtlCommandInfo> all = DeviceCommands();
    for (auto& c : MonitorCommands()) all.push_back(c);
    for (auto& c : OffCommands()) all.push_back(c);
    for (auto& c : PortsCommands()) all.push_back(c);
    for (auto& c : LogCommands()) all.push_back(c);
    for (auto& c : PresetCommands()) all.push_back(c);
    for (auto& c : ProgramCommands()) all.push_back(c);
    all.push_back({"help", "[COMMAND]", "Prints the usage of COMMAND with every option.", nullptr});
    return all;
}

void Err(const QString& text) {
    const QByteArray b = (QStringLiteral("kr52ctl: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, static_cast<std::size_t>(b.size()), stderr);
}

int Usage(const QString& text) {
    Err(text);
    return 2;
}

QString Description(const std::vector<CtlCommandInfo>& commands) {
    QString d = QStringLiteral(
        "Talks to the KR7052 controller over its serial line. Global options come before "
        "COMMAND; numbers are decimal.\n\nCommands:\n");
    for (const auto& c : commands) {
        QString head = QString::fromLatin1(c.name);
        if (*c.synopsis) head += QLatin1Char(' ') + QString::fromLatin1(c.synopsis);
        d += QStringLiteral("  %1\n      %2\n").arg(head, QString::fromUtf8(c.summary));
    }
    d += QStringLiteral(
        "\nExit status: 0 success, 1 device or port failure, 2 usage error, 3 a channel may "
        "still be on (monitor, off).");
    return d;
}

// A run whose output was lost did not succeed. A command that already failed has said why
// (monitor reports a lost output itself).
int OutputStatus(int status) {
    int error = 0;
    if (!CtlOutputFailed(error) || status != 0) return status;
    Err(QStringLiteral("cannot write the standard output: ") +
        QString::fromLocal8Bit(std::strerror(error)));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kr52ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KR52_VERSION));

    const std::vector<CtlCommandInfo> commands = AllCommands();
    QCommandLineParser parser;
    parser.setApplicationDescription(Description(commands));
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption portOpt(
        QStringLiteral("port"),
        QStringLiteral("Open the serial device PATH for this run (not saved in the profile)."),
        QStringLiteral("PATH"));
    const QCommandLineOption profileOpt(
        QStringLiteral("profile"),
        QStringLiteral("Use the INI file FILE as the profile (a missing file is an empty one)."),
        QStringLiteral("FILE"));
    const QCommandLineOption traceOpt(QStringLiteral("trace"),
                                      QStringLiteral("Write the diagnostic trace to stderr."));
    parser.addOption(portOpt);
    parser.addOption(profileOpt);
    parser.addOption(traceOpt);
    AddSimOptions(parser);
    parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("See Commands above."),
                                 QStringLiteral("COMMAND [ARGS...]"));

    if (!parser.parse(QCoreApplication::arguments())) return Usage(parser.errorText());
    if (parser.isSet(help)) {
        CtlPrint(parser.helpText().toStdString());
        return OutputStatus(0);
    }
    if (parser.isSet(version)) {
        CtlPrint("kr52ctl " KR52_VERSION "\n");
        return OutputStatus(0);
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return Usage(QStringLiteral("no COMMAND given (see kr52ctl --help)"));
    auto find = [&](const QString& n) -> const CtlCommandInfo* {
        for (const auto& c : commands)
            if (n == QLatin1String(c.name)) return &c;
        return nullptr;
    };
    const QString name = positional.first();
    const CtlCommandInfo* info = find(name);
    if (!info) return Usage(QStringLiteral("unknown command '%1' (see kr52ctl --help)").arg(name));

    // Help is printed before anything is opened: `help [COMMAND]`, `COMMAND --help`.
    if (name == QLatin1String("help")) {
        if (positional.size() == 1) {
            CtlPrint(parser.helpText().toStdString());
            return 0;
        }
        if (positional.size() > 2) return Usage(QStringLiteral("help: expects one COMMAND"));
        const CtlCommandInfo* about = find(positional[1]);
        if (!about)
            return Usage(QStringLiteral("help: unknown command '%1' (see kr52ctl --help)")
                             .arg(positional[1]));
        CtlPrint(about->parse ? CtlCommandHelp(*about) : parser.helpText().toStdString());
        return 0;
    }
    if (positional.contains(QStringLiteral("--help")) ||
        positional.contains(QStringLiteral("-h"))) {
        CtlPrint(CtlCommandHelp(*info));
        return 0;
    }

    // Everything is checked before anything is opened, written or sent.
    QString usage;
    std::unique_ptr<CtlCommand> command = info->parse(positional.mid(1), usage);
    if (!command) return Usage(name + QStringLiteral(": ") + usage);
    if (auto* text = dynamic_cast<CtlTextCommand*>(command.get())) {
        CtlPrint(text->text);
        return 0;
    }

    Kr52App::Config config;
    // A log is read without the device: nothing of the port's goes back to the profile.
    if (name == QLatin1String("log") || name == QLatin1String("ports")) config.bSaveDisabled = true;
    if (!SimRequested(parser)) {
        for (const char* opt : {"sim-speed", "sim-seed", "sim-start", "sim-faults"})
            if (parser.isSet(QString::fromLatin1(opt)))
                return Usage(QStringLiteral("--%1 needs --simulate").arg(QLatin1String(opt)));
    }
    if (SimRequested(parser)) {
        if (parser.isSet(portOpt))
            return Usage(QStringLiteral("--simulate and --port exclude each other"));
        QString error;
        config.driver = MakeSimDriver(parser, error);
        if (!config.driver) return Usage(error);
        config.bSaveDisabled = true;  // the simulated line is no setting of the user's
    }
    if (parser.isSet(portOpt)) {
        config.PortDevice = parser.value(portOpt).toStdString();
        if (config.PortDevice.empty()) return Usage(QStringLiteral("--port needs a PATH"));
    }
    config.ProfileFile = parser.value(profileOpt);
    // An empty FILE would fall back to the user's own profile and write it at exit.
    if (parser.isSet(profileOpt) && config.ProfileFile.isEmpty())
        return Usage(QStringLiteral("--profile needs a FILE"));
    StderrTraceSink trace;
    if (parser.isSet(traceOpt)) config.trace = &trace;

    std::string reason;
    int status = 0;
    {
        Kr52App app(std::move(config));
        status = command->Run(app, reason);
    }  // the port saves its settings and closes here
    if (status != 0 && !reason.empty())
        Err(name + QStringLiteral(": ") + QString::fromStdString(reason));
    return OutputStatus(status);
}
