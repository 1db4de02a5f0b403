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
    EXPECT_EQ(c.iBaud, 0);
    // One wall minute of the default run, on the model alone.
    ColumnModel m(c.column);
    m.Start(c.start, c.dStartHeaterPct);
    m.SetHeaterPct(c.dStartHeaterPct);
    const double tank0 = m.State().dTankC;
    m.Advance(5 * c.dSpeed);
    EXPECT_GT(m.State().dTankC, tank0 + 0.0625);  // the first few ticks already move
    m.Advance(55 * c.dSpeed);
    EXPECT_GT(m.State().dColumnC, 70.0);
    EXPECT_GT(m.State().dTopC, 70.0);
}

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
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(Make(c.args, error)) << c.option;
        EXPECT_TRUE(error.startsWith(c.option)) << error.toStdString();
    }
    QString error;
    EXPECT_TRUE(Make({"--simulate", "--sim-speed", "2.5", "--sim-seed", "9", "--sim-start",
                      "reflux", "--sim-faults", "badsum@3-4,unplug:2@p=0.01"},
                     error))
        << error.toStdString();
}

}  // namespace
