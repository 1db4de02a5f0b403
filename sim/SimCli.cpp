/*
 * Turns command-line text into a ready simulated driver. The options must be registered before the
 * parser runs, because the later steps look them up by name. Values are then checked one by one
 * into a SimConfig, and the first bad one ends the work with a message and no driver.
 */
#include "sim/SimCli.h"

#include <QCommandLineParser>

#include "sim/Disturbances.h"
#include "sim/SimSerialDriver.h"

void AddSimOptions(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(
        "simulate", "Use the simulated KR7052 with a distillation column instead of a port."));
    parser.addOption(QCommandLineOption(
        "sim-speed", "Simulated seconds per wall-clock second, > 0 (default 10).", "X", "10"));
    parser.addOption(QCommandLineOption(
        "sim-seed", "Seed of the sensor noise and of random faults (default 1).", "N", "1"));
    parser.addOption(QCommandLineOption(
        "sim-start", "Starting stage: cold, hot or reflux (default hot).", "STAGE", "hot"));
    parser.addOption(QCommandLineOption(
        "sim-faults",
        "Faults: KIND[@p=P|@N-M][,...], KIND noreply, late, badheader, badsum, short, garbage, "
        "unplug[:SECONDS], noswitch[:CHANNEL] (a channel write answered but not carried out).",
        "SPEC"));
    // The same table drives registration here and lookup in MakeSimDriver, so a new disturbance
    // entry is picked up by both.
    for (const SimOptionInfo& o : SimDisturbanceOptions())
        parser.addOption(QCommandLineOption(o.name, o.help, o.value));
}

bool SimRequested(const QCommandLineParser& parser) { return parser.isSet("simulate"); }

std::unique_ptr<SerialDriver> MakeSimDriver(const QCommandLineParser& parser, QString& error) {
    SimConfig config;
    // Zero baud makes the byte time 0 and keeps the driver from sleeping on waits.
    config.iBaud = 0;
    config.start = SimStart::Hot;
    bool ok = false;
    config.dSpeed = parser.value("sim-speed").toDouble(&ok);
    // The negated test also refuses NaN, which would slip through dSpeed <= 0.
    if (!ok || !(config.dSpeed > 0)) {
        error = QString("--sim-speed: expected a number > 0, got \"%1\"")
                    .arg(parser.value("sim-speed"));
        return nullptr;
    }
    // toUInt fails on a sign, a fraction or a value above 4294967295, so the seed fits its 32
    // bits.
    config.iSeed = parser.value("sim-seed").toUInt(&ok);
    if (!ok) {
        error = QString("--sim-seed: expected a whole number >= 0, got \"%1\"")
                    .arg(parser.value("sim-seed"));
        return nullptr;
    }
    const QString start = parser.value("sim-start");
    if (start == "cold")
        config.start = SimStart::Cold;
    else if (start == "hot")
        config.start = SimStart::Hot;
    else if (start == "reflux")
        config.start = SimStart::Reflux;
    else {
        error = QString("--sim-start: expected cold, hot or reflux, got \"%1\"").arg(start);
        return nullptr;
    }
    config.faults = parser.value("sim-faults").toStdString();
    std::string why;
    // Only disturbances given on the command line are applied; the others keep the SimConfig
    // defaults.
    for (const SimOptionInfo& o : SimDisturbanceOptions())
        if (parser.isSet(o.name) &&
            !ApplySimDisturbance(config, o.name, parser.value(o.name).toStdString(), why)) {
            error = QString::fromStdString(why);
            return nullptr;
        }
    // The fault text is parsed only here, inside SimDevice::Configure, which is why its error
    // surfaces this late.
    std::unique_ptr<SimSerialDriver> driver = SimSerialDriver::Create(config, why);
    if (!driver) {
        error = QString("--sim-faults: %1").arg(QString::fromStdString(why));
        return nullptr;
    }
    return driver;
}
