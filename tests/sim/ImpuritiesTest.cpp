// The heads and tails of the column model: every bit of each impurity is accounted for (tank,
// plates, collector, receivers, vent), the light one comes over first and the heavy one last,
// and the volatilities have the shape DYNAMICS.md gives.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/ColumnModel.h"

namespace {

double Share(const Receiver& r, double Receiver::*what) {
    return r.dVolumeL > 0 ? r.*what / r.dVolumeL : 0.0;
}

TEST(Impurities, AccountedForAndTheLightFirstTheHeavyLast) {
    for (const double cooling : {0.0, -30.0}) {
        SCOPED_TRACE(cooling);
        ColumnParams p;
        p.dCoolingStepPct = cooling;
        p.dCoolingStepAtS = 2 * 3600;
        ColumnModel m(p);
        m.Start(SimStart::Reflux, 70);
        m.SetHeaterPct(70);
        m.Advance(1800);  // full reflux
        m.SetValvePct(5);
        m.Advance(3600);  // heads
        m.SetReceiver(1);
        m.SetValvePct(30);
        m.Advance(4 * 3600);  // body
        m.SetReceiver(2);
        m.SetValvePct(60);
        m.Advance(4 * 3600);  // tails
        const Impurities& imp = m.Impurity();
        EXPECT_NEAR(imp.LightChargeMl(), 36.0, 1e-9);  // 0.3 % of 12 L
        EXPECT_NEAR(imp.HeavyChargeMl(), 24.0, 1e-9);
        EXPECT_NEAR(imp.AccountedLightMl(), imp.LightChargeMl(), 1e-6 * imp.LightChargeMl());
        EXPECT_NEAR(imp.AccountedHeavyMl(), imp.HeavyChargeMl(), 1e-6 * imp.HeavyChargeMl());
        ASSERT_EQ(imp.Receivers().size(), 3u);
        const Receiver& heads = imp.Receivers()[0];
        const Receiver& body = imp.Receivers()[1];
        const Receiver& tails = imp.Receivers()[2];
        EXPECT_GT(heads.dVolumeL, 0.1);
        // Less reflux after the cooling step carries the heavy one into the body.
        if (cooling == 0.0) {
            EXPECT_GT(Share(heads, &Receiver::dLightMl), 5 * Share(body, &Receiver::dLightMl));
            EXPECT_GT(Share(tails, &Receiver::dHeavyMl), 5 * Share(body, &Receiver::dHeavyMl));
        }
        // The receivers add up to the product.
        EXPECT_NEAR(heads.dVolumeL + body.dVolumeL + tails.dVolumeL, m.State().dProductL, 1e-6);
    }
}

TEST(Impurities, TheHeavyIsLessVolatileThanEthanolInStrongLiquidAndMoreInWeak) {
    const Impurities imp;
    EXPECT_LT(imp.HeavyAlpha(0.894), 0.5);
    EXPECT_GT(imp.HeavyAlpha(0.0), 2.5);
    EXPECT_NEAR(imp.HeavyAlpha(0.16), 1.0, 0.05);
    EXPECT_DOUBLE_EQ(imp.LightAlpha(0.5), 1.5);
}

// The light one keeps 1.5 wherever the top's liquid lies and rises in weak liquid to 20 in water,
// its own distribution alpha K log-linear in the ethanol fraction (DYNAMICS.md's table).
TEST(Impurities, TheLightIsFarMoreVolatileInWeakLiquid) {
    const Impurities imp;
    const struct {
        double x, alpha;
    } cases[] = {
        {1.0, 1.5},    {0.894, 1.5}, {0.7, 1.5},      {0.5, 1.5},     {0.4, 3.15},    {0.3, 6.25},
        {0.17, 12.83}, {0.1, 16.43}, {0.0721, 17.29}, {0.019, 16.85}, {0.005, 19.12}, {0.0, 20.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(imp.LightAlpha(c.x), c.alpha, 0.01) << c.x;
    // The light one's own distribution falls as the liquid strengthens.
    double prev = 1e9;
    for (double x = 0.0; x <= 0.5; x += 0.01) {
        const double k =
            imp.LightAlpha(x) * ColumnModel::VapourX(std::max(x, 1e-4)) / std::max(x, 1e-4);
        EXPECT_LT(k, prev) << x;
        prev = k;
    }
}

}  // namespace
