// kr52: the window. Start-up and shutdown go through the application object, as for kr52ctl:
// profile, port object, protocol object; the main window runs modally; then the protocol object
// and the port object go, and the port saves its settings on the way.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QSessionManager>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "controller/SwitchOff.h"
#include "platform/Kr52App.h"
#include "platform/MqttOptions.h"
#include "platform/QSettingsProfileStore.h"
#include "platform/StderrTraceSink.h"
#include "remote/MqttSettings.h"
#include "sim/SimCli.h"
#include "ui/ChartWindow.h"
#include "ui/Language.h"
#include "ui/MainDlg.h"
#include "ui/StopSignals.h"

namespace {

void Print(std::FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

int UsageError(const QString& message) {
    Print(stderr, QStringLiteral("kr52: %1\nTry 'kr52 --help'.\n").arg(message));
    return 2;
}

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("KR7052"));
    QCoreApplication::setApplicationName(QStringLiteral("KR52"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    // The command line is read before any Qt application exists: --help, --version and usage
    // errors need no display.
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("KR52 runs a distillation column through the KR7052 controller box."));
    const QCommandLineOption help(QStringList{"h", "help"}, QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the program's version."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Serial device for this run only (e.g. /dev/ttyUSB0); not saved."),
        QStringLiteral("PATH"));
    const QCommandLineOption profile(
        QStringLiteral("profile"),
        QStringLiteral("Settings file (INI) instead of the user's profile."),
        QStringLiteral("FILE"));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("Write the diagnostic trace lines to stderr."));
    const QCommandLineOption view(
        QStringLiteral("view"),
        QStringLiteral("Show the data log FILE as a chart (no main window, no port)."),
        QStringLiteral("FILE"));
    const QCommandLineOption lang(
        QStringLiteral("lang"),
        QStringLiteral("The window's language for this run: ru or en (else the one chosen in the "
                       "window, else the system's: English for en*, Russian otherwise)."),
        QStringLiteral("LANG"));
    parser.addOptions({help, version, port, profile, trace, view});
    parser.addOptions(MqttCommandLineOptions(MqttOptionsOf::Window));
    parser.addOption(lang);
    AddSimOptions(parser);

    if (!parser.parse(args)) return UsageError(parser.errorText());
    if (parser.isSet(help)) {
        // Without an application object Qt cannot name the program itself.
        Print(stdout, parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                QStringLiteral("kr52")));
        return 0;
    }
    if (parser.isSet(version)) {
        Print(stdout, QStringLiteral("kr52 " KR52_VERSION "\n"));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    // An empty FILE would fall back to the user's own profile and write it at exit; an empty
    // PATH would fall back to the saved port.
    if (parser.isSet(profile) && parser.value(profile).isEmpty())
        return UsageError(QStringLiteral("--profile needs a FILE"));
    if (parser.isSet(port) && parser.value(port).isEmpty())
        return UsageError(QStringLiteral("--port needs a PATH"));
    std::optional<UiLanguage> language;
    if (parser.isSet(lang)) {
        language = ParseLanguage(parser.value(lang));
        if (!language)
            return UsageError(QStringLiteral("--lang: ru or en, not '%1'").arg(parser.value(lang)));
    }
    const bool simulate = SimRequested(parser);
    if (parser.isSet(view) && (simulate || parser.isSet(port)))
        return UsageError(QStringLiteral("--view shows a log; it takes no --simulate or --port"));
    if (simulate && parser.isSet(port))
        return UsageError(QStringLiteral("--simulate and --port exclude each other"));
    if (!simulate) {
        for (const char* opt : {"sim-speed", "sim-seed", "sim-start", "sim-faults"})
            if (parser.isSet(QString::fromLatin1(opt)))
                return UsageError(QStringLiteral("--%1 needs --simulate").arg(opt));
    }

    // The MQTT options replace the profile's keys for this run; their form is checked here.
    MqttOverrides mqtt;
    if (std::string error; !ReadMqttOptions(parser, MqttOptionsOf::Window, mqtt, error))
        return UsageError(QString::fromStdString(error));

    Kr52App::Config config;
    if (simulate) {
        QString error;
        config.driver = MakeSimDriver(parser, error);
        if (!config.driver) return UsageError(error);
        config.bSaveDisabled = true;
    }

    if (!EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY") && !EnvSet("QT_QPA_PLATFORM")) {
        Print(stderr, QStringLiteral("kr52: no display; without one, run the column from a "
                                     "terminal with 'kr52ctl monitor'\n"));
        return 1;
    }

    QApplication app(argc, argv);
    if (parser.isSet(view)) {
        // The chart alone; the profile only keeps the window's size.
        std::unique_ptr<QSettingsProfileStore> store =
            parser.isSet(profile) ? std::make_unique<QSettingsProfileStore>(parser.value(profile))
                                  : std::make_unique<QSettingsProfileStore>();
        InstallLanguage(app, StartLanguage(store.get(), language));
        ChartWindow chart(store.get());
        QString error;
        if (!chart.OpenLog(parser.value(view), 0, &error)) {
            if (error.isEmpty()) return 0;  // no run chosen
            Print(stderr, QStringLiteral("kr52: %1\n").arg(error));
            return 1;
        }
        chart.show();
        return app.exec();
    }
    // From here a stop signal ends the program the safe way (see below); one that comes before
    // the window's event loop runs waits in the pipe.
    StopSignals stopSignals;
    StderrTraceSink stderrTrace;
    if (parser.isSet(port)) config.PortDevice = parser.value(port).toStdString();
    if (parser.isSet(profile)) config.ProfileFile = parser.value(profile);
    if (parser.isSet(trace)) config.trace = &stderrTrace;

    Kr52App kr52(std::move(config));
    // The language the session starts with; a choice made in the window waits for the next start.
    const UiLanguage sessionLanguage = StartLanguage(&kr52.Profile(), language);
    if (!InstallLanguage(app, sessionLanguage))
        Print(stderr, QStringLiteral("kr52: the English translation could not be loaded\n"));
    int status = 0;
    {
        MainDlg dlg(kr52.Profile(), &kr52.Hrd());
        dlg.SetSimulated(simulate);
        MqttSettings remote;
        LoadMqttSettings(kr52.Profile(), remote);
        mqtt.ApplyTo(remote);
        if (!remote.Url.empty()) dlg.StartMqtt(remote);
        // SIGINT, SIGTERM, SIGHUP: nobody to ask; the loops are switched off and confirmed, the
        // run stopped as on a close. A further signal ends the waiting for the box.
        QObject::connect(&stopSignals, &StopSignals::received, &dlg, &MainDlg::EndUnasked);
        // While a loop is on, Ctrl-Z in the terminal would stop the regulation: refused, and said
        // once.
        QTimer suspendWatch;
        int suspendSaid = 0;
        QObject::connect(&suspendWatch, &QTimer::timeout, &dlg, [&] {
            stopSignals.HoldSuspend(dlg.Ctl().bBakEnable || dlg.Ctl().bSlivEnable);
            if (stopSignals.SuspendTries() > 0 && suspendSaid++ == 0)
                Print(stderr, QStringLiteral("kr52: the window cannot be suspended while a loop "
                                             "is on\n"));
        });
        suspendWatch.start(100);
        // The desktop session ends: the exit question where the session lets us ask.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &dlg,
                         [&dlg](QSessionManager& session) {
                             const bool mayAsk = session.allowsInteraction();
                             if (!dlg.SessionEnding(mayAsk)) session.cancel();
                             if (mayAsk) session.release();
                         });
        // OK, Cancel and the close box all end the program the same way.
        if (!dlg.EndedUnasked()) dlg.exec();
        // Told to quit without the window agreeing (the platform's quit): as for a signal.
        if (!dlg.CloseAgreed() && !dlg.EndedUnasked()) dlg.EndUnaskedNow();
        for (const SwitchOffChannel& ch : dlg.UnconfirmedAtEnd())
            Print(stderr,
                  QStringLiteral("kr52: %1\n").arg(QString::fromStdString(SwitchOffWarning(ch))));
        if (!dlg.UnconfirmedAtEnd().empty()) status = 3;
    }
    return status;
}
