// kr52-sim: a simulated KR7052 with a distillation column behind it, on a pseudo-terminal.
// The first line of stdout is the device path. Exit 0 after SIGINT/SIGTERM, 1 when no pty can
// be had, 2 on a usage error.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>

#include "sim/Disturbances.h"
#include "sim/PtyServer.h"
#include "sim/SimDevice.h"

namespace {

// The only state shared with the signal handler. A handler may do very little portably, so
// OnSignal just sets this flag; ServeOnPty hands it to PtyServer::Serve, and the normal return
// path then runs the destructors and yields the exit code. Nothing sets it back to 0.
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

// Writes to stderr, so stdout carries only the device path or the help text. Returning the exit
// code lets main write "return Usage(...)".
int Usage(const QString& message) {
    std::fprintf(stderr, "kr52-sim: %s\nTry 'kr52-sim --help'.\n", qPrintable(message));
    return 2;
}

// The options in the order --help lists them.
void AddOptions(QCommandLineParser& p) {
    p.setApplicationDescription(
        "A simulated KR7052 controller with a distillation column behind it, on a "
        "pseudo-terminal.\n"
        "Prints the device path as the first line of stdout and serves until SIGINT or SIGTERM.\n"
        "Pressure sensor: ADC word = 32 counts per mm of water (shift 0, multiplier 1).");
    const QCommandLineOption help(QStringList{"h", "help"}, "Show this help.");
    // The defaults are strings that ReadConfig parses and checks like typed values, so a changed
    // default must pass the same checks.
    const QCommandLineOption speed("speed", "Simulated seconds per second, > 0 (default 1).", "X",
                                   "1");
    const QCommandLineOption seed("seed", "Seed of noise and random faults (default 1).", "N", "1");
    // At 9600 baud and 12 bits a byte, a reply is paced at 800 bytes a second, or 1.25 ms a byte.
    const QCommandLineOption baud(
        "baud", "Line speed for reply pacing, 12 bits a byte; 0 answers at once (default 9600).",
        "N", "9600");
    const QCommandLineOption faults("faults",
                                    "Faults: KIND[@p=P|@N-M][,...], KIND noreply, late, badheader, "
                                    "badsum, short, garbage, unplug[:SECONDS], "
                                    "noswitch[:CHANNEL] (a channel write answered but not "
                                    "carried out).",
                                    "SPEC");
    const QCommandLineOption loopback("loopback", "Echo every byte (a loopback plug).");
    const QCommandLineOption charge("charge", "Tank charge in litres (default 30).", "LITRES",
                                    "30");
    const QCommandLineOption abv("abv", "Strength of the charge, % by volume (default 40).",
                                 "PERCENT", "40");
    const QCommandLineOption start("start", "Starting stage: cold, hot or reflux (default cold).",
                                   "STAGE", "cold");
    // Unlike the options above, this one has no parser default: ReadConfig leaves SimConfig's own
    // sensor map alone when it is absent. The numbers in the help are only text and must be kept
    // equal to that map.
    const QCommandLineOption assign("assign",
                                    "Thermometers of dephlegmator, column, tank, ADC input of the "
                                    "pressure, heater and valve channels (default 0,1,2,2,0,1).",
                                    "D,C,T,P,H,V");
    const QCommandLineOption link(
        "link", "Also make a symlink to the device at PATH (removed at exit).", "PATH");
    const QCommandLineOption quiet("quiet", "No status lines on stderr.");
    for (const auto& o :
         {help, speed, seed, baud, faults, loopback, charge, abv, start, assign, link, quiet})
        p.addOption(o);
    // ReadConfig walks the same table, so an entry added there is both listed and applied without
    // a change here. Its name must differ from the names above, because addOption refuses a
    // duplicate.
    for (const SimOptionInfo& o : SimDisturbanceOptions())
        p.addOption(QCommandLineOption(o.name, o.help, o.value));
}

// The device's config from the options; false with the usage message for the first bad one.
bool ReadConfig(const QCommandLineParser& p, SimConfig& c, QString& usage) {
    // Each conversion overwrites this flag, so it has to be tested before the next one.
    bool ok = false;
    auto bad = [&usage](const QString& message) {
        usage = message;
        return false;
    };
    c.dSpeed = p.value("speed").toDouble(&ok);
    if (!ok || !(c.dSpeed > 0))
        return bad("--speed: expected a number > 0, got " + p.value("speed"));
    c.iSeed = p.value("seed").toUInt(&ok);
    if (!ok) return bad("--seed: expected a whole number, got " + p.value("seed"));
    c.iBaud = p.value("baud").toInt(&ok);
    if (!ok || c.iBaud < 0)
        return bad("--baud: expected a whole number >= 0, got " + p.value("baud"));
    c.column.dChargeL = p.value("charge").toDouble(&ok);
    if (!ok || !(c.column.dChargeL > 0))
        return bad("--charge: expected litres > 0, got " + p.value("charge"));
    c.column.dAbv = p.value("abv").toDouble(&ok);
    if (!ok || !(c.column.dAbv >= 0 && c.column.dAbv <= 100))
        return bad("--abv: expected a percentage 0..100, got " + p.value("abv"));
    const QString st = p.value("start");
    if (st == "cold")
        c.start = SimStart::Cold;
    else if (st == "hot")
        c.start = SimStart::Hot;
    else if (st == "reflux")
        c.start = SimStart::Reflux;
    else
        return bad("--start: expected cold, hot or reflux, got " + st);
    if (p.isSet("assign")) {
        const QStringList parts = p.value("assign").split(',');
        int v[6];
        // The count is settled first, so the loop never indexes past a short list, and v is read
        // only once all six entries are filled.
        bool good = parts.size() == 6;
        for (int i = 0; good && i < 6; ++i) {
            v[i] = parts[i].toInt(&good);
            // The last entry, the valve channel, may be 0..5, the other five 0..3: "0,1,2,2,0,5"
            // passes, while "0,1,2,2,4,1" stops at i = 4.
            good = good && v[i] >= 0 && v[i] <= (i == 5 ? 5 : 3);
        }
        if (!good)
            return bad("--assign: expected six numbers D,C,T,P,H,V, got " + p.value("assign"));
        c.sensors = SensorMap{v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    // Stored unparsed; SimDevice::Configure judges it, and main puts "--faults:" before its error.
    c.faults = p.value("faults").toStdString();
    for (const SimOptionInfo& o : SimDisturbanceOptions()) {
        std::string why;
        // Applied in table order, and only when given. The message in `why` is shown without a
        // prefix, so it must name the option itself.
        if (p.isSet(o.name) && !ApplySimDisturbance(c, o.name, p.value(o.name).toStdString(), why))
            return bad(QString::fromStdString(why));
    }
    c.bLoopback = p.isSet("loopback");
    return true;
}

// Serves `device` on a new pty until a stop signal: 0, or 1 when no pty (or link) can be had.
int ServeOnPty(SimDevice& device, const QCommandLineParser& p) {
    const bool quiet = p.isSet("quiet");
    std::string error;
    PtyServer server;
    if (!server.Open(error)) {
        std::fprintf(stderr, "kr52-sim: %s\n", error.c_str());
        return 1;
    }
    // Made before the path is printed, so a script that waits for that line finds the link already
    // there.
    if (p.isSet("link") && !server.MakeLink(p.value("link").toStdString(), error)) {
        std::fprintf(stderr, "kr52-sim: --link: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", server.Path().c_str());
    // On a pipe stdout is fully buffered; without the flush a parent process would wait for the
    // path while the server runs.
    std::fflush(stdout);

    // Zeroed flags mean no SA_RESTART, so a blocking call that a signal interrupts can fail with
    // EINTR instead of resuming.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a pipe whose reader has gone then fails with EPIPE instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!quiet)
        std::fprintf(stderr, "kr52-sim: serving %s%s\n", server.Path().c_str(),
                     device.Config().bLoopback ? " as a loopback plug" : "");
    const bool served = server.Serve(device, gStop, quiet ? 0.0 : 5.0);
    return served ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    QCoreApplication::setApplicationName("kr52-sim");

    QCommandLineParser p;
    AddOptions(p);
    // parse() only reports errors, whereas process() would exit by itself with status 1, not the 2
    // used here.
    if (!p.parse(args)) return Usage(p.errorText());
    // Tested before the values are read, so "--help --speed x" still prints the help and returns
    // 0; an unknown option beside --help is a usage error.
    if (p.isSet("help")) {
        // Without an application object Qt cannot name the program itself.
        std::fputs(qPrintable(p.helpText().replace("<executable_name>", "kr52-sim")), stdout);
        return 0;
    }
    if (!p.positionalArguments().isEmpty())
        return Usage("unexpected argument " + p.positionalArguments().first());

    SimConfig c;
    QString usage;
    if (!ReadConfig(p, c, usage)) return Usage(usage);
    SimDevice device;
    std::string error;
    // Configured before any pty is opened, so a bad fault list ends with 2 and no path printed.
    if (!device.Configure(c, error))
        return Usage(QString("--faults: ") + QString::fromStdString(error));
    return ServeOnPty(device, p);
}
