// The column model against first principles: heat-up time, boiling points, back-pressure,
// separation.
#include <gtest/gtest.h>

#include <vector>

#include "sim/ColumnModel.h"

namespace {

// Runs a model at `heaterPct` until it boils; returns the simulated seconds, or -1.
double SecondsToBoil(ColumnModel& m, double heaterPct, double limitS = 4 * 3600) {
    m.SetHeaterPct(heaterPct);
    while (m.TimeS() < limitS) {
        m.Advance(10);
        if (m.State().bBoiling) return m.TimeS();
    }
    return -1;
}

TEST(ColumnModel, BoilingPointsFromWaterToAzeotrope) {
    EXPECT_NEAR(ColumnModel::BoilingPointAbv(0), 100.0, 0.01);
    EXPECT_NEAR(ColumnModel::BoilingPointAbv(96), 78.2, 0.1);
    EXPECT_NEAR(ColumnModel::BoilingPointAbv(40), 84.0, 1.0);
    EXPECT_NEAR(ColumnModel::BoilingPointAbv(10), 92.5, 1.5);
    double last = 101;
    for (int abv = 0; abv <= 95; abv += 5) {  // strictly falling up to the azeotrope
        const double t = ColumnModel::BoilingPointAbv(abv);
        EXPECT_LT(t, last) << abv;
        last = t;
    }
    EXPECT_NEAR(ColumnModel::XToAbv(ColumnModel::AbvToX(40)), 40.0, 1e-9);
}

TEST(ColumnModel, ThirtyLitresBoilAfterTheTimeMassHeatCapacityAndPowerGive) {
    ColumnModel m;  // 30 L at 40 % ABV from 20 degC, 3 kW
    m.Start(SimStart::Cold);
    const double t = SecondsToBoil(m, 100);
    // 12 L ethanol (9.47 kg, 2.44 kJ/kgK) and 18 L water (17.96 kg, 4.186 kJ/kgK) from 20 degC
    // to the boiling point, at 3 kW with no losses:
    const double heat = (9.468 * 2440 + 17.964 * 4186) * (ColumnModel::BoilingPointAbv(40) - 20);
    const double ideal = heat / 3000.0;
    EXPECT_GT(t, ideal);         // losses and the vessel only slow it down
    EXPECT_LT(t, 1.25 * ideal);  // but not by much
    // 30 L at 0.948 kg/L and 4.0 kJ/kgK with 6 W/K of loss: about 44 minutes.
    EXPECT_NEAR(t / 60, 44, 3);
    EXPECT_NEAR(m.State().dTankC, ColumnModel::BoilingPointAbv(40), 0.5);
}

TEST(ColumnModel, MoreHeaterPowerGivesMorePressureAndFloodsAtFullPower) {
    double last = -1, column90 = 0;
    for (double pct : {30.0, 50.0, 70.0, 90.0}) {
        ColumnModel m;
        m.Start(SimStart::Reflux, pct);
        m.SetHeaterPct(pct);
        m.Advance(600);
        const ColumnState& s = m.State();
        EXPECT_GT(s.dPressureMm, last) << pct;
        last = s.dPressureMm;
        if (pct == 90.0) column90 = s.dColumnC;
        if (pct == 70.0) {  // normal load: tens of mm of water, no flooding
            EXPECT_GT(s.dPressureMm, 20);
            EXPECT_LT(s.dPressureMm, 80);
            EXPECT_EQ(s.dFloodExcessMm, 0);
        }
    }
    ColumnModel m;
    m.Start(SimStart::Reflux, 100);
    m.SetHeaterPct(100);
    m.Advance(600);
    EXPECT_GT(m.State().dFloodExcessMm, 0);
    // The flooded packing loses its separation: the column runs 1 to 3 K warmer.
    EXPECT_GE(m.State().dColumnC, column90 + 1.0);
    EXPECT_LE(m.State().dColumnC, column90 + 3.0);
}

TEST(ColumnModel, VapourReachesColumnAndTopAfterBoilingAndSettlesNearAzeotrope) {
    ColumnModel m;
    m.Start(SimStart::Hot);
    m.SetHeaterPct(70);
    m.Advance(60);
    EXPECT_NEAR(m.State().dColumnC, 20, 0.5);  // room temperature until the vapour arrives
    EXPECT_NEAR(m.State().dTopC, 20, 0.5);
    m.Advance(30 * 60);
    const ColumnState& s = m.State();
    EXPECT_TRUE(s.bBoiling);
    EXPECT_NEAR(s.dTopC, 78.2, 0.15);
    EXPECT_GT(s.dColumnC, s.dTopC - 0.01);
    EXPECT_LT(s.dColumnC, 79.0);
}

// A draw-off step travels up the packing: the column thermometer answers after 1 to 3 minutes
// with a time constant of 5 to 15 minutes, the top only later.
TEST(ColumnModel, TooFastDrawOffWarmsColumnFirstThenTop) {
    ColumnModel m;
    m.Start(SimStart::Reflux, 70);
    m.SetHeaterPct(70);
    m.Advance(600);
    const double col0 = m.State().dColumnC, top0 = m.State().dTopC;
    m.SetValvePct(100);  // 6 L/h against about 9 L/h of condensate
    std::vector<double> col, top;
    for (int i = 0; i < 3600; ++i) {
        m.Advance(1);
        col.push_back(m.State().dColumnC);
        top.push_back(m.State().dTopC);
    }
    // Seconds until a trace has moved `f` of the way to where it is after an hour.
    auto reach = [](const std::vector<double>& v, double from, double f) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if ((v[i] - from) >= f * (v.back() - from)) return double(i + 1);
        return 1e9;
    };
    const double colDead = reach(col, col0, 0.02), colTau = reach(col, col0, 0.632) - colDead;
    EXPECT_GE(colDead, 60);
    EXPECT_LE(colDead, 180);
    EXPECT_GE(colTau, 5 * 60);
    EXPECT_LE(colTau, 15 * 60);
    EXPECT_GT(reach(top, top0, 0.02), colDead);  // the column leads
    const ColumnState& s = m.State();
    EXPECT_GT(s.dColumnC, col0 + 1.0);
    EXPECT_GT(s.dTopC, top0 + 0.1);
    EXPECT_LT(s.dTopC, s.dTankC);
    EXPECT_GT(s.dProductL, 1.0);

    // A slow draw-off keeps the top at the azeotrope.
    ColumnModel slow;
    slow.Start(SimStart::Reflux, 70);
    slow.SetHeaterPct(70);
    slow.SetValvePct(15);
    slow.Advance(30 * 60);
    EXPECT_NEAR(slow.State().dTopC, 78.2, 0.1);
    EXPECT_GT(slow.State().dProductAbv, 94);
}

TEST(ColumnModel, TankStripsOverARun) {
    ColumnModel m;
    m.Start(SimStart::Reflux, 70);
    m.SetHeaterPct(70);
    m.SetValvePct(25);
    const double tank0 = m.State().dTankC;
    double colMax = 0;
    for (int h = 0; h < 16; ++h) m.Advance(3600), colMax = std::max(colMax, m.State().dColumnC);
    const ColumnState& s = m.State();
    EXPECT_LT(s.dTankAbv, 5);
    EXPECT_GT(s.dTankC, tank0 + 8);
    EXPECT_GT(s.dColumnC, 80);
    EXPECT_GT(s.dTopC, 78.5);
    EXPECT_GT(s.dProductL, 10);
    // The plates' and the collector's liquid comes from the charge: the product never holds
    // more ethanol than the 12 L charged, and a stripped tank has given nearly all of it.
    const double ethanolL = s.dProductL * s.dProductAbv / 100;
    EXPECT_LE(ethanolL, 12.0 + 1e-9);
    EXPECT_GT(ethanolL, 11.0);
}

}  // namespace

namespace {

// The valve only opens or shuts; the collector and the hold-up absorb the pulses, so one open
// tick in eleven gives the temperatures and the product of a valve held at 1/11 open.
TEST(ColumnModel, PulsedValveActsAsItsMeanOpening) {
    struct Result {
        double top = 0, col = 0, abv = 0;
    } r[2];
    for (int pulsed = 0; pulsed < 2; ++pulsed) {
        ColumnModel m;
        m.Start(SimStart::Reflux, 70);
        m.SetHeaterPct(70);
        int n = 0;
        for (int tick = 0; tick < 2 * 3273; ++tick) {  // two hours of 1.1 s ticks
            m.SetValvePct(pulsed ? (tick % 11 == 0 ? 100.0 : 0.0) : 100.0 / 11);
            m.Advance(1.1);
            if (tick >= 3273) {
                r[pulsed].top += m.State().dTopC;
                r[pulsed].col += m.State().dColumnC;
                ++n;
            }
        }
        r[pulsed].top /= n;
        r[pulsed].col /= n;
        r[pulsed].abv = m.State().dProductAbv;
    }
    EXPECT_NEAR(r[1].top, r[0].top, 0.1);
    EXPECT_NEAR(r[1].col, r[0].col, 0.1);
    EXPECT_NEAR(r[1].abv, r[0].abv, 0.5);
}

// Each disturbance moves the column at full reflux (70 % heater, an hour settled) the way a real
// one moves: the mains 10 % low takes pressure off, the air 20 hPa higher lifts the top by about
// 0.5 K, a dephlegmator that condenses less leaves less reflux and hold-up (less pressure).
TEST(ColumnModel, DisturbancesMoveTheColumnAsARealOneMoves) {
    auto settled = [](const ColumnParams& p) {
        ColumnModel m(p);
        m.Start(SimStart::Reflux, 70.0);
        m.SetHeaterPct(70.0);
        m.Advance(7200);
        return m.State();
    };
    const ColumnState base = settled(ColumnParams());
    ColumnParams mains;
    mains.dMainsStepPct = -10.0;
    EXPECT_LT(settled(mains).dPressureMm, base.dPressureMm - 3.0);
    ColumnParams air;
    air.dAtmDriftHPa = 20.0;
    air.dAtmDriftS = 3600.0;
    EXPECT_NEAR(settled(air).dTopC - base.dTopC, 0.52, 0.05);
    ColumnParams cooling;
    cooling.dCoolingStepPct = -20.0;
    EXPECT_LT(settled(cooling).dHoldupL, base.dHoldupL);
    // Unset, the disturbances leave the model exactly as it was.
    ColumnParams none;
    none.dMainsWanderS = 10.0;
    const ColumnState same = settled(none);
    EXPECT_EQ(same.dPressureMm, base.dPressureMm);
    EXPECT_EQ(same.dTopC, base.dTopC);
}

}  // namespace
