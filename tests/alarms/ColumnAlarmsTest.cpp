// The run alarms from the tick records' values: cooling lost (the top risen up to the column)
// and flooding (the pressure's noise or the pressure far above the usual), with what must not
// raise them: a column warming up, the tails' stripped column, a slow drift, a power step.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "alarms/AlarmLifecycle.h"

namespace {

struct Lines : AlarmListener {
    std::vector<std::string> lines;
    void OnAlarmEvent(const AlarmEvent& e) override { lines.push_back(AlarmEventLine(e)); }
};

// Ticks of 1.1 s on the records' clock with the temperatures and the pressure given.
struct Column {
    Column() { life.AddListener(&rec); }
    Column(const Column&) = delete;

    void Tick(double tdef, double tcol, double pbak = 0, int pow = 0) {
        TickRecord r;
        r.kind = TickRecord::Kind::Tick;
        r.bMonitoring = true;
        r.iTickNum = ++tick;
        r.Time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1100LL * tick));
        r.TDef = tdef;
        r.TCol = tcol;
        r.TBak = 85;
        r.PBak = pbak;
        r.PowBak = pow;
        r.bBakEnable = pow > 0;
        r.dSlivTDefMax = 99;
        r.dBakTMax = 99;
        r.dSlivTColMax = 99;
        life.OnTickRecord(r);
    }
    // `seconds` of ticks with the top and the column moving linearly to `tdef`, `tcol`.
    void Ramp(double seconds, double tdef, double tcol) {
        const int n = static_cast<int>(seconds / 1.1);
        const double d0 = top, c0 = col;
        std::normal_distribution<double> noise(0.0, thermoSd);
        for (int i = 1; i <= n; ++i) {
            top = d0 + (tdef - d0) * i / n;
            col = c0 + (tcol - c0) * i / n;
            if (thermoSd > 0)
                Tick(Step16(top + noise(rng)), Step16(col + noise(rng)));
            else
                Tick(top, col);
        }
    }
    // `seconds` at the boil: the pressure `p` at `pow` % with noise of `sd` counts a tick.
    void Boil(double seconds, double p, int pow, double sd) {
        std::normal_distribution<double> noise(0.0, sd);
        for (int i = 0; i < static_cast<int>(seconds / 1.1); ++i)
            Tick(78.2, 78.5, p + noise(rng), pow);
    }
    int Raised(AlarmKind k) const {
        int n = 0;
        for (const AlarmEvent& e : life.Events())
            n += e.Event == AlarmEvent::Type::Alarm && e.Kind == k;
        return n;
    }

    static double Step16(double c) { return std::round(c * 16) / 16; }

    int tick = 0;
    double top = 20, col = 20;
    double thermoSd = 0;  // the vapour thermometers' noise, read in 1/16 K steps
    std::mt19937 rng{7};
    Lines rec;
    AlarmLifecycle life;
};

// Cooling lost: what raises it and what does not, each from a column warmed up and held at
// full reflux (the top 78.2, the column 78.5).
TEST(ColumnAlarms, CoolingLostIsTheTopRisingUpToTheColumnWithinMinutes) {
    struct Case {
        const char* what;
        double seconds, tdef, tcol;  // the ramp after the column has held
        int raised;
    } cases[] = {
        {"the top 0.8 K up to the column in two minutes", 120, 79.0, 79.1, 1},
        {"the top above the column", 60, 79.0, 78.7, 1},
        {"a cooling step: both rise, the top to the column", 180, 80.1, 80.2, 1},
        {"the air pressure: both 0.4 K in three hours", 3 * 3600, 78.6, 78.9, 0},
        {"the top 0.3 K up, still 0.4 K under the column", 120, 78.5, 78.9, 0},
        {"tails: the column stripped, the top closing its last 1.4 K in 20 min", 1200, 96.9, 97.0,
         0},
        {"the column stripped, the top up to it in four minutes", 240, 84.4, 84.5, 1},
    };
    for (const Case& k : cases) {
        Column t;
        t.Ramp(90, 20, 78.5);    // the column thermometer warms first
        t.Ramp(60, 78.2, 78.5);  // then the top
        EXPECT_EQ(t.Raised(AlarmKind::Cooling), 0) << "warming up: " << k.what;
        t.Ramp(120, 78.2, 78.5);  // held
        // A stripped column: its thermometer first, then the top follows.
        if (k.tcol > 90) t.Ramp(1800, 95.5, 96.3);
        if (k.tcol > 84 && k.tcol < 90) t.Ramp(180, 78.5, 84.2);
        t.Ramp(k.seconds, k.tdef, k.tcol);
        EXPECT_EQ(t.Raised(AlarmKind::Cooling), k.raised) << k.what;
    }
}

// Thermometers in a draught (0.1 K noise, 1/16 K steps): three hours held raise nothing, and the
// top is still watched, so a cooling loss is still seen.
TEST(ColumnAlarms, NoisyThermometersAreWatchedWithoutFalseAlarms) {
    Column t;
    t.thermoSd = 0.1;
    t.Ramp(90, 20, 78.5);
    t.Ramp(60, 78.2, 78.5);
    t.Ramp(3 * 3600, 78.2, 78.5);
    EXPECT_EQ(t.Raised(AlarmKind::Cooling), 0);
    t.Ramp(180, 80.1, 80.2);
    EXPECT_EQ(t.Raised(AlarmKind::Cooling), 1);
}

// The alarm's text, its dead band and its clearing: gone once the top is the band and the dead
// band below the column for five ticks, and acknowledged.
TEST(ColumnAlarms, CoolingLostTextAndDeadBand) {
    Column t;
    t.Ramp(90, 20, 78.5);
    t.Ramp(60, 78.2, 78.5);
    t.Ramp(120, 78.2, 78.5);
    t.Tick(78.75, 78.9);
    ASSERT_EQ(t.rec.lines, std::vector<std::string>{
                               "ALARM cooling Нет охлаждения дефлегматора: Тдеф 78.75 >= 78.70"});
    t.life.Acknowledge();
    for (int i = 0; i < 20; ++i) t.Tick(78.5, 78.9);  // 0.4 K under: within the dead band
    EXPECT_EQ(t.rec.lines.size(), 1u);
    for (int i = 0; i < 4; ++i) t.Tick(78.4, 78.9);
    EXPECT_EQ(t.rec.lines.size(), 1u);
    t.Tick(78.4, 78.9);
    EXPECT_EQ(t.rec.lines.back(), "CLEAR cooling");
}

// Flooding: the pressure's noise at 2.5 times its usual, or the pressure 30 % over what the
// power gave; not a power step down, nor a mains step, nor the usual noise over hours.
TEST(ColumnAlarms, FloodingIsThePressuresNoiseOrThePressureFarAboveTheUsual) {
    struct Case {
        const char* what;
        double p;
        int pow;
        double sd;
        int raised;
        double lagS = 0;  // the power changes this long before the pressure follows
    } cases[] = {
        {"the same boil", 1750, 75, 20, 0},
        {"the noise four times", 1750, 75, 80, 1},
        {"the pressure 40 % up at the same power", 2450, 75, 20, 1},
        {"the power down a step, the pressure after it", 1400, 65, 20, 0, 90},
        {"the mains 10 % down", 1500, 75, 20, 0},
    };
    for (const Case& k : cases) {
        Column t;
        t.Boil(30 * 60, 1750, 75, 20);
        EXPECT_EQ(t.Raised(AlarmKind::Flood), 0) << "usual boil: " << k.what;
        t.Boil(k.lagS, 1750, k.pow, 20);
        t.Boil(20 * 60, k.p, k.pow, k.sd);
        EXPECT_EQ(t.Raised(AlarmKind::Flood), k.raised) << k.what;
    }
}

TEST(ColumnAlarms, FloodingTextAndItsGoing) {
    Column t;
    t.life.bAutoClear = true;
    t.Boil(30 * 60, 1750, 75, 20);
    t.Boil(60, 1750, 75, 100);
    ASSERT_EQ(t.Raised(AlarmKind::Flood), 1);
    EXPECT_EQ(t.rec.lines.front().rfind("ALARM flood Захлёб колонны: шум Дбака ", 0), 0u)
        << t.rec.lines.front();
    t.Boil(10 * 60, 1750, 70, 20);  // the heater a step lower: the noise is back
    EXPECT_EQ(t.rec.lines.back(), "CLEAR flood");
    EXPECT_EQ(t.Raised(AlarmKind::Flood), 1);
}

}  // namespace
