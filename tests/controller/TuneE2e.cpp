// The auto-tuner on the simulated column: the column's relay figures that make it worth tuning
// on, and the proof that the tuned loops beat the default coefficients. In-process on a virtual
// clock, so a simulated day costs about a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/TuneScenario.h"

namespace {

using namespace tune;

// The value without noise over the experiment, and its half peak-to-peak over the last
// oscillation the relay measured.
struct Trace {
    std::vector<double> v;
    double HalfSwing(int lastTicks) const {
        const int n = std::min<int>(lastTicks, static_cast<int>(v.size()));
        const auto [lo, hi] = std::minmax_element(v.end() - n, v.end());
        return 0.5 * (*hi - *lo);
    }
};

TEST(TuneColumn, PressureRelayOscillatesAsARealColumnDoes) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        auto r = MakeRig(Loop::Pressure, seed);
        const Experiment e = RunExperiment(*r, Loop::Pressure);
        ASSERT_TRUE(e.bDone) << e.AbortReason;
        EXPECT_GE(e.dTuS, 30.0);
        EXPECT_LE(e.dTuS, 60.0);
        EXPECT_GE(e.dKu, 0.3);  // percent per count
        EXPECT_LE(e.dKu, 0.5);
    }
}

// Below boiling the tank cools only by its loss (6 W/K: 240 W at 60 degC, 8 % of the heater), so
// the relay's low level is clipped at 0 and the swing is narrower than a symmetric relay's; it
// is still slow and several thermometer steps wide.
TEST(TuneColumn, TankRelayIsSlowAndWide) {
    auto r = MakeRig(Loop::TankTemperature);
    Trace t;
    const Experiment e = RunExperiment(*r, Loop::TankTemperature, AutoTuneOptions(), [&] {
        t.v.push_back(TrueValue(*r, Loop::TankTemperature));
    });
    ASSERT_TRUE(e.bDone) << e.AbortReason;
    EXPECT_GE(e.dTuS, 240.0);
    EXPECT_GE(t.HalfSwing(static_cast<int>(e.dTuS / 1.1)), 2 * 0.0625);
}

// Each loop: the experiment ends within its limit, and over 4 hours from the same start the
// tuned coefficients hold the setpoint far better than the defaults without working the output.
// The draw-off on several seeds: its relay is the slowest and its process the least linear.
struct ProofCase {
    Loop loop;
    double maxIaeRatio;
    double maxOutputSd;
    std::vector<std::uint32_t> seeds = {1};
};

class TuneProof : public ::testing::TestWithParam<ProofCase> {};

TEST_P(TuneProof, TunedLoopBeatsTheDefaults) {
    const ProofCase& c = GetParam();
    for (std::uint32_t seed : c.seeds) {
        SCOPED_TRACE(seed);
        auto r = MakeRig(c.loop, seed);
        const Experiment e = RunExperiment(*r, c.loop);
        ASSERT_TRUE(e.bDone) << e.AbortReason;
        EXPECT_LE(e.dElapsedS, 7200.0);
        EXPECT_EQ(e.Proposed.K_Dif, 0.0);
        const RunFigures tuned = RunFourHours(c.loop, &e.Proposed, seed);
        const RunFigures deflt = RunFourHours(c.loop, nullptr, seed);
        EXPECT_TRUE(tuned.bLinkOk && deflt.bLinkOk);
        EXPECT_LE(tuned.dIae, c.maxIaeRatio * deflt.dIae)
            << "tuned " << tuned.dIae << " defaults " << deflt.dIae;
        EXPECT_LT(tuned.dOutputSd, c.maxOutputSd);
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, TuneProof,
                         ::testing::Values(ProofCase{Loop::Pressure, 1.0 / 3, 10.0},
                                           ProofCase{Loop::TankTemperature, 1.0 / 3, 10.0},
                                           ProofCase{Loop::TopTemperature, 1.0 / 3, 10.0,
                                                     {1, 2, 3, 4}}),
                         [](const auto& info) {
                             return std::string(info.param.loop == Loop::Pressure ? "Pressure"
                                                : info.param.loop == Loop::TankTemperature
                                                    ? "TankTemperature"
                                                    : "TopTemperature");
                         });

}  // namespace
