// The column model against first principles: heat-up time, boiling points, back-pressure,
// separation.
#include <gtest/gtest.h>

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
    EXPECT_GT(t, 30 * 60);
    EXPECT_LT(t, 50 * 60);
    EXPECT_NEAR(m.State().dTankC, ColumnModel::BoilingPointAbv(40), 0.5);
}

TEST(ColumnModel, MoreHeaterPowerGivesMorePressureAndFloodsAtFullPower) {
    double last = -1;
    for (double pct : {30.0, 50.0, 70.0, 90.0}) {
        ColumnModel m;
        m.Start(SimStart::Reflux, pct);
        m.SetHeaterPct(pct);
        m.Advance(600);
        const ColumnState& s = m.State();
        EXPECT_GT(s.dPressureMm, last) << pct;
        last = s.dPressureMm;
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

TEST(ColumnModel, TooFastDrawOffWarmsColumnFirstThenTop) {
    ColumnModel m;
    m.Start(SimStart::Reflux, 70);
    m.SetHeaterPct(70);
    m.Advance(600);
    const double col0 = m.State().dColumnC, top0 = m.State().dTopC;
    m.SetValvePct(100);  // 6 L/h against about 10 L/h of condensate
    m.Advance(120);
    const double col2 = m.State().dColumnC, top2 = m.State().dTopC;
    EXPECT_GT(col2 - col0, top2 - top0);  // the column leads
    m.Advance(20 * 60);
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
}

}  // namespace
