// The auto-tuner on the simulated column: the column's relay figures that make it worth tuning
// on, and the proof that the tuned loops beat the default coefficients. In-process on a virtual
// clock, so a simulated day costs about a second.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/TuneScenario.h"

namespace {

using namespace tune;
using tune::Loop;  // the scenarios, not the controller's loops

TEST(TuneColumn, PressureRelayOscillatesAsARealColumnDoes) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        auto r = MakeRig(Loop::Pressure, seed);
        const Experiment e = RunExperiment(*r, Loop::Pressure);
        ASSERT_TRUE(e.bDone) << e.AbortReason;
        EXPECT_GE(e.dTuS, 30.0);
        EXPECT_LE(e.dTuS, 60.0);
        EXPECT_GE(e.dKu, 0.3);   // percent per count
        EXPECT_LE(e.dKu, 0.55);  // the dead band's correction raises it; the step response's
                                 // model puts it at 0.44
    }
}

// The tank below boiling: an integrator (it cools only by its 6 W/K loss) behind the heater's
// lag and the thermometer's mixing delay, read through the thermometer's noise. Its relay is slow
// and wide: the amplitude is the one the ultimate gain is computed from.
TEST(TuneColumn, TankRelayIsSlowAndWide) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        auto r = MakeRig(Loop::TankTemperature, seed);
        const Experiment e = RunExperiment(*r, Loop::TankTemperature);
        ASSERT_TRUE(e.bDone) << e.AbortReason;
        EXPECT_GE(e.dTuS, 240.0);
        EXPECT_GE(e.dAmplitude, 0.4);  // K
    }
}

// A user presses the button at the setpoint of the run, not at the one the proof uses: the
// experiment ends there too. The tank across the heat-up (the heater's low level clips at 0 and
// the tank cools slowly, so a level that does not bring a crossing is waited out and moved),
// the column thermometer a few tenths of a K either side of the table's 79.2 degC.
TEST(TuneColumn, TheExperimentEndsAtOtherSetpoints) {
    const struct {
        Loop loop;
        double setpoint;
    } cases[] = {{Loop::TankTemperature, 50.0},
                 {Loop::TankTemperature, 70.0},
                 {Loop::TankTemperature, 80.0},
                 {Loop::ColumnTemperature, 79.0},
                 {Loop::ColumnTemperature, 79.5}};
    for (const auto& c : cases) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(LoopName(c.loop)) + " at " + std::to_string(c.setpoint) +
                         ", seed " + std::to_string(seed));
            auto r = MakeRig(c.loop, seed, c.setpoint);
            const Experiment e = RunExperiment(*r, c.loop);
            EXPECT_TRUE(e.bDone) << e.AbortReason << " after " << e.dElapsedS;
            EXPECT_LE(e.dElapsedS, 7200.0);
        }
    }
}

// The pressure with twice its noise: the experiment still finishes. That noise is correlated
// over a few ticks; a dead band of twice its tick-to-tick part let it flip the relay, and on one
// seed the half-periods never agreed.
TEST(TuneColumn, ThePressureExperimentFinishesWithTwiceTheNoise) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        auto r = MakeRig(Loop::Pressure, seed, SimOptions{{"sim-press-noise", "2"}});
        const Experiment e = RunExperiment(*r, Loop::Pressure);
        EXPECT_TRUE(e.bDone) << e.AbortReason;
        EXPECT_GE(e.dHysteresis, 2.5 * e.dNoise);
    }
}

// The draw-off on a column with twice the plates' hold-up: the column goes on rising for minutes
// after each switch. Levels moved while it was already coming back left the valve below what the
// column needs and the experiment ran into its two hours.
TEST(TuneColumn, TheDrawOffExperimentFinishesOnASlowerColumn) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        auto r = MakeRig(Loop::ColumnTemperature, seed, SimOptions{{"sim-holdup", "2"}});
        const Experiment e = RunExperiment(*r, Loop::ColumnTemperature);
        EXPECT_TRUE(e.bDone) << e.AbortReason << " after " << e.dElapsedS;
    }
}

// The wait's refusal on a slow vapour path: the default coefficients swing the heater between 0
// and 100 %, and after each crossing the pressure goes on falling for half a minute with the
// heater at 100 %. That minute's trend is no verdict once the pressure has turned: these seeds
// were refused with "the heater needs more than its upper limit of 100 %".
TEST(TuneColumn, ASlowPressureComingBackIsNotRefusedAtTheHeatersEnd) {
    for (std::uint32_t seed : {9u, 11u}) {
        SCOPED_TRACE(seed);
        auto r = MakeRig(Loop::Pressure, seed,
                         SimOptions{{"sim-vapour-lag", "2"}, {"sim-vapour-dead", "20"}});
        const Experiment e = RunExperiment(*r, Loop::Pressure);
        EXPECT_TRUE(e.bDone) << e.AbortReason;
    }
}

// The tank below boiling tuned as the integrator it is: with the smaller step (grown during the
// experiment) the phase measured on one seed gave a lag of 7 minutes, an integral four times
// faster, and a cold start 3.7 K over the setpoint.
TEST(TuneColumn, TheTankIsTunedAsAnIntegrator) {
    auto r = MakeRig(Loop::TankTemperature, 2);
    AutoTuneOptions o;
    o.dStepPct = 10.0;
    const Experiment e = RunExperiment(*r, Loop::TankTemperature, o);
    ASSERT_TRUE(e.bDone) << e.AbortReason;
    EXPECT_NEAR(e.Model.T, 20.0 * e.dTuS / (2 * M_PI), 1e-6 * e.Model.T);
    EXPECT_LT(ColdStartOvershoot(Loop::TankTemperature, e.Proposed, 2), 1.0);
}

// What the heater's loops propose on the simulated column: the pressure a measurement filter of
// one dead time and a gain that passes at most 0.405 % of its noise to the heater, the noise
// measured over the whole experiment (the wait's readings handed to the relay, and the relay's);
// the tank (a dead time of over a minute) no filter and at most 1.6 % of the wait's noise.
TEST(TuneColumn, TheHeatersProposalsBoundTheNoiseTheyPass) {
    const AutoTuneOptions o;
    for (Loop loop : {Loop::Pressure, Loop::TankTemperature}) {
        SCOPED_TRACE(LoopName(loop));
        auto r = MakeRig(loop, 1);
        const Experiment e = RunExperiment(*r, loop);
        ASSERT_TRUE(e.bDone) << e.AbortReason;
        const bool pressure = loop == Loop::Pressure;
        EXPECT_EQ(e.Proposed.dFilterT, pressure ? RoundSignificant4(e.Model.L / 1.1) : 0.0);
        EXPECT_GT(e.Proposed.K_Int, 0.0);
        EXPECT_EQ(e.iLeadReadings, AutoTune::kLeadTicks);
        EXPECT_GT(e.dRelayNoise, 0.0);
        const double bound = pressure ? o.dOutputNoisePctPressure : o.dOutputNoisePctTank;
        const double noise = pressure ? e.dRelayNoise : e.dNoise;
        EXPECT_LE(e.Proposed.K_Prop * noise, bound * 1.001);
        // AMIGO's gain passes more: the bound sets the pressure's.
        if (pressure) {
            EXPECT_NEAR(e.Proposed.K_Prop * noise, bound, 1e-3 * bound);
        }
    }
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

INSTANTIATE_TEST_SUITE_P(
    Loops, TuneProof,
    ::testing::Values(ProofCase{Loop::Pressure, 1.0 / 3, 10.0},
                      ProofCase{Loop::TankTemperature, 1.0 / 3, 10.0},
                      ProofCase{Loop::ColumnTemperature, 1.0 / 3, 10.0, {1, 2, 3, 4}}),
    [](const auto& info) {
        return std::string(info.param.loop == Loop::Pressure          ? "Pressure"
                           : info.param.loop == Loop::TankTemperature ? "TankTemperature"
                                                                      : "TopTemperature");
    });

}  // namespace

namespace {

using namespace tune;
using tune::Loop;  // the scenarios, not the controller's loops

// An output limit below what the setpoint needs: the tuner says so within two minutes of being
// asked, with the reason, and the loop stays with its regulator and its coefficients; it never
// relays for hours. The regulator is held at 80 % where the setpoint needs about 83 %.
TEST(TuneColumn, ALimitThatCannotHoldTheSetpointIsRefusedAtOnce) {
    for (std::uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        auto r = MakeRig(Loop::Pressure, seed, 2050.0);
        r->c->PBak_Pid.dOutHLim = 80.0;
        Approach(*r, Loop::Pressure);
        AutoTune at(*r->c);
        std::string error;
        ASSERT_TRUE(at.Begin(::Loop::Heater, AutoTuneOptions(), error)) << error;
        int ticks = 0;
        while (at.Running() && ticks < 6545) r->Tick(), ++ticks;
        EXPECT_TRUE(at.Refused());
        EXPECT_FALSE(at.RelayStarted());
        EXPECT_LE(ticks * 1.1, 120.0);
        EXPECT_NE(at.Reason().find("upper limit"), std::string::npos) << at.Reason();
        EXPECT_NE(at.Reason().find("raise the limit or lower the setpoint"), std::string::npos)
            << at.Reason();
        EXPECT_EQ(r->c->pRelay, nullptr);
        EXPECT_EQ(r->c->PBak_Pid.K_Prop, 10.0);
        EXPECT_EQ(r->c->PBak_Pid.K_Int, 0.1);
    }
}

}  // namespace

namespace {

using namespace tune;

// The same for the tank and the draw-off, held at an upper limit of 5 % where they need about 8 %
// and 20 %: the draw-off's derivative term kicks its output off the limit on each step of the
// column thermometer, and the refusal still comes within two minutes.
TEST(TuneColumn, ALowLimitOnTheTankOrTheDrawOffIsRefusedWithinTwoMinutes) {
    for (Loop loop : {Loop::TankTemperature, Loop::ColumnTemperature}) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(LoopName(loop)) + " seed " + std::to_string(seed));
            auto r = MakeRig(loop, seed);
            PidData* pid = r->c->LoopPid(LoopOf(loop));
            pid->dOutHLim = 5.0;
            const PidData before = *pid;
            Approach(*r, loop);
            AutoTune at(*r->c);
            std::string error;
            ASSERT_TRUE(at.Begin(LoopOf(loop), AutoTuneOptions(), error)) << error;
            int ticks = 0;
            while (at.Running() && ticks < 6545) r->Tick(), ++ticks;
            EXPECT_TRUE(at.Refused());
            EXPECT_FALSE(at.RelayStarted());
            EXPECT_LE(ticks * 1.1, 120.0);
            EXPECT_NE(at.Reason().find("needs more than its upper limit of 5 % here: raise the "
                                       "limit or lower the setpoint"),
                      std::string::npos)
                << at.Reason();
            EXPECT_EQ(r->c->pRelay, nullptr);
            EXPECT_EQ(pid->K_Prop, before.K_Prop);
            EXPECT_EQ(pid->K_Int, before.K_Int);
            EXPECT_EQ(pid->K_Dif, before.K_Dif);
        }
    }
}

}  // namespace
