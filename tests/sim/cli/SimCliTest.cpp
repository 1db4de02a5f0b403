// The --simulate options: their defaults show a moving column within a minute, and a bad value
// is refused with a message naming its option.
#include <gtest/gtest.h>

#include <QCommandLineParser>
#include <QStringList>

#include "sim/SimCli.h"
#include "sim/SimSerialDriver.h"

namespace {

std::unique_ptr<SerialDriver> Make(const QStringList& args, QString& error) {
    QCommandLineParser p;
    AddSimOptions(p);
    EXPECT_TRUE(p.parse(QStringList{"prog"} + args)) << p.errorText().toStdString();
    return MakeSimDriver(p, error);
}

TEST(SimCli, DefaultsShowTheColumnWarmingWithinTheFirstMinute) {
    QCommandLineParser p;
    AddSimOptions(p);
    ASSERT_TRUE(p.parse({"prog", "--simulate"}));
    EXPECT_TRUE(SimRequested(p));
    QString error;
    auto d = MakeSimDriver(p, error);
    ASSERT_TRUE(d) << error.toStdString();
    auto* sim = dynamic_cast<SimSerialDriver*>(d.get());
    ASSERT_TRUE(sim);
    const SimConfig& c = sim->Device().Config();
    // Zero turns line pacing off, so the default device answers at once.
    EXPECT_EQ(c.iBaud, 0);
    // One wall minute of the default run, on the model alone.
    ColumnModel m(c.column);
    m.Start(c.start, c.dStartHeaterPct);
    m.SetHeaterPct(c.dStartHeaterPct);
    const double tank0 = m.State().dTankC;
    // Advance takes simulated seconds, so wall seconds are multiplied by the run's speed. The two
    // calls make up the minute: 5 + 55 = 60 wall seconds.
    m.Advance(5 * c.dSpeed);
    EXPECT_GT(m.State().dTankC, tank0 + 0.0625);  // the first few ticks already move
    m.Advance(55 * c.dSpeed);
    EXPECT_GT(m.State().dColumnC, 70.0);
    EXPECT_GT(m.State().dTopC, 70.0);
}

// A refusal means a null driver and an error that starts with the option's name; the name further
// on in the message would not pass.
TEST(SimCli, BadValuesNameTheirOption) {
    const struct {
        QStringList args;
        const char* option;
    } cases[] = {
        {{"--simulate", "--sim-speed", "0"}, "--sim-speed"},
        {{"--simulate", "--sim-speed", "fast"}, "--sim-speed"},
        {{"--simulate", "--sim-seed", "-1"}, "--sim-seed"},
        {{"--simulate", "--sim-start", "warm"}, "--sim-start"},
        {{"--simulate", "--sim-faults", "late@p=2"}, "--sim-faults"},
        {{"--simulate", "--sim-press-noise", "-1"}, "--sim-press-noise"},
        {{"--simulate", "--sim-mains-step", "-10@x"}, "--sim-mains-step"},
        {{"--simulate", "--sim-cooling-step", "20"}, "--sim-cooling-step"},
        {{"--simulate", "--sim-flood-kw", "0"}, "--sim-flood-kw"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a message left by the one before can't satisfy the check.
        QString error;
        EXPECT_FALSE(Make(c.args, error)) << c.option;
        EXPECT_TRUE(error.startsWith(c.option)) << error.toStdString();
    }
    // Good values for four of the options must still give a driver; otherwise a MakeSimDriver that
    // refused everything would pass the loop above.
    QString error;
    EXPECT_TRUE(Make({"--simulate", "--sim-speed", "2.5", "--sim-seed", "9", "--sim-start",
                      "reflux", "--sim-faults", "badsum@3-4,unplug:2@p=0.01"},
                     error))
        << error.toStdString();
}

// The disturbances reach the device's figures as their help says.
TEST(SimCli, DisturbancesSetTheModel) {
    QString error;
    auto d = Make({"--simulate", "--sim-press-noise", "2",         "--sim-thermo-noise",
                   "2.5",        "--sim-mains-step",  "-10@60+60", "--sim-mains-wander",
                   "5@30",       "--sim-atm-drift",   "15@120",    "--sim-cooling-step",
                   "-20@90",     "--sim-vapour-lag",  "2",         "--sim-vapour-dead",
                   "20",         "--sim-holdup",      "2",         "--sim-flood-kw",
                   "2.0"},
                  error);
    ASSERT_TRUE(d) << error.toStdString();
    const SimConfig& c = dynamic_cast<SimSerialDriver*>(d.get())->Device().Config();
    // The option's 2 arrives as 50 counts, so one unit is 25 counts.
    EXPECT_DOUBLE_EQ(c.dPressNoiseCounts, 50.0);
    // One option sets two figures: 2.5 gives 0.1 here and 0.25 for the tank.
    EXPECT_DOUBLE_EQ(c.dThermoNoiseC, 0.1);
    EXPECT_DOUBLE_EQ(c.dTankNoiseC, 0.25);
    const ColumnParams& m = c.column;
    EXPECT_DOUBLE_EQ(m.dMainsStepPct, -10.0);
    // Times are given in minutes and kept in seconds: in -10@60+60 the start and the duration each
    // become 60 * 60 = 3600.
    EXPECT_DOUBLE_EQ(m.dMainsStepAtS, 3600.0);
    EXPECT_DOUBLE_EQ(m.dMainsStepForS, 3600.0);
    EXPECT_DOUBLE_EQ(m.dMainsWanderPct, 5.0);
    EXPECT_DOUBLE_EQ(m.dMainsWanderS, 1800.0);
    EXPECT_DOUBLE_EQ(m.dAtmDriftHPa, 15.0);
    EXPECT_DOUBLE_EQ(m.dAtmDriftS, 7200.0);
    EXPECT_DOUBLE_EQ(m.dCoolingStepPct, -20.0);
    // 90 minutes * 60 = 5400 s.
    EXPECT_DOUBLE_EQ(m.dCoolingStepAtS, 5400.0);
    // The lag's 2 becomes 140 s, while the dead time's 20 below is taken as seconds unchanged.
    EXPECT_DOUBLE_EQ(m.dVapourLagS, 140.0);
    EXPECT_DOUBLE_EQ(m.dVapourDeadS, 20.0);
    EXPECT_DOUBLE_EQ(m.dPlateHoldupML, 54.0);
    EXPECT_DOUBLE_EQ(m.dFloodKW, 2.0);
}

}  // namespace
