// The auto-tuning experiment on the controller: the relay takes over a loop's output through the
// regulation hook, the cuts still act, every way it ends keeps the old coefficients and hands the
// loop back, and a finished experiment's proposal goes into the regulator only when applied.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "controller/AutoTune.h"
#include "tests/controller/ControllerRig.h"

namespace {

using Writes = std::vector<std::pair<int, int>>;

std::int16_t Raw(double degrees) { return static_cast<std::int16_t>(std::lround(degrees * 16)); }

class AutoTuneTest : public ::testing::Test, public ControllerRig {
protected:
    // Heater in temperature mode at 60 degC, the tank at `tank`, monitoring running one tick.
    void HeaterAt(double tank, const char* mode = "3", const char* param = "60") {
        box.Temp = TemperatureData{{Raw(70.0), Raw(75.0), Raw(tank), Raw(20.0)}};
        c->Form.Sel[IDC_BAK_MODE] = std::atoi(mode);
        c->Form.Text[IDC_BAK_PARAM] = param;
        c->Form.Text[IDC_SLIV_TDEFMAX] = "85";
        c->Form.Check[IDC_BAK_ENABLE] = 1;
        c->OnBakEnable();
        Start();
        Tick();
    }
    void DrawOffAt(double top, int brezenhem) {
        box.Temp = TemperatureData{{Raw(top), Raw(80.0), Raw(90.0), Raw(20.0)}};
        c->Form.Sel[IDC_SLIV_MODE] = 2;
        c->Form.Text[IDC_SLIV_PARAM] = "79";
        c->Form.Text[IDC_SLIV_TDEFMAX] = "85";
        c->Form.Check[IDC_BREZENHEM] = brezenhem;
        c->Form.Check[IDC_SLIV_ENABLE] = 1;
        c->OnSlivEnable();
        Start();
        Tick();
    }
    AutoTuneOptions options;
};

TEST_F(AutoTuneTest, ValveCutActsDuringTheExperimentAndThresholdTimingSwitchesFully) {
    DrawOffAt(78.0, 0);  // below the setpoint: draw more
    AutoTune tune(*c);
    std::string error;
    ASSERT_TRUE(tune.Start(Loop::DrawOff, options, error)) << error;
    EXPECT_DOUBLE_EQ(tune.Tuner().Settings().dLow, 0.0);
    EXPECT_DOUBLE_EQ(tune.Tuner().Settings().dHigh, 100.0);
    std::size_t mark = Mark();
    Tick();
    EXPECT_EQ(LastChanWrite(mark, 1), 100);
    // The column at its limit (no lamp of the dephlegmator): the valve is shut while the relay
    // asks for 100.
    c->Form.Text[IDC_SLIV_TCOLMAX] = "80";
    mark = Mark();
    Tick();
    EXPECT_DOUBLE_EQ(c->PidClapLog.Res, 100.0);
    EXPECT_EQ(LastChanWrite(mark, 1), 0);
}

TEST_F(AutoTuneTest, BresenhamTimingUsesBaseAndStep) {
    DrawOffAt(78.0, 1);
    AutoTune tune(*c);
    std::string error;
    options.dStepPct = 30;
    ASSERT_TRUE(tune.Start(Loop::DrawOff, options, error)) << error;
    const double base = c->dLoopOutMean[1];
    EXPECT_DOUBLE_EQ(tune.Tuner().Settings().dHigh, std::min(100.0, base + 30));
    EXPECT_DOUBLE_EQ(tune.Tuner().Settings().dLow, std::max(0.0, base - 30));
}

TEST_F(AutoTuneTest, RefusedWithoutARunningLoopWithARegulator) {
    struct Case {
        const char* mode;
        bool monitor, enable;
        const char* why;
    } cases[] = {
        {"3", false, true, "monitoring is off"},
        {"3", true, false, "the heater is switched off"},
        {"1", true, true, "the loop's mode has no regulator"},
    };
    for (const Case& k : cases) {
        ControllerRig r;
        r.c->Form.Sel[IDC_BAK_MODE] = std::atoi(k.mode);
        r.c->Form.Text[IDC_BAK_PARAM] = "60";
        r.c->Form.Check[IDC_BAK_ENABLE] = k.enable;
        r.c->OnBakEnable();
        if (k.monitor) r.Start();
        AutoTune tune(*r.c);
        std::string error;
        EXPECT_FALSE(tune.Start(Loop::Heater, AutoTuneOptions{}, error)) << k.why;
        EXPECT_EQ(error, k.why);
        EXPECT_EQ(r.c->pRelay, nullptr);
    }
}

// A tank that heats with the power after a dead time: the experiment finishes, hands the loop
// back, and the proposal reaches the regulator only when applied.
TEST_F(AutoTuneTest, FinishesOnAScriptedTankAndAppliesOnlyWhenAsked) {
    HeaterAt(59.8);
    AutoTune tune(*c);
    std::string error;
    options.rule = TuneRule::TyreusLuyben;
    ASSERT_TRUE(tune.Start(Loop::Heater, options, error)) << error;
    double tank = 59.8;
    std::deque<int> pipe(20, 0);
    int ticks = 0;
    while (tune.Running() && ticks < 5000) {
        box.Temp.Temp[2] = Raw(tank);
        Tick();
        ++ticks;
        pipe.push_back(box.Power.Power[0]);
        const int u = pipe.front();
        pipe.pop_front();
        // 0.1 K per percent about 11 %, a 200 s time constant
        const double target = 60.0 + 0.1 * (u - 11.0);
        tank += (target - tank) * 1.1 / 200.0;
    }
    ASSERT_TRUE(tune.Done()) << tune.Tuner().AbortReason();
    EXPECT_EQ(c->pRelay, nullptr);
    EXPECT_GT(tune.Tuner().Ku(), 0.0);
    EXPECT_GT(tune.Tuner().TuS(), 40.0);
    const PidCoefficients p = tune.Proposed();
    EXPECT_EQ(p.K_Prop, RoundSignificant4(tune.Tuner().Ku() / 3.2));
    EXPECT_DOUBLE_EQ(p.K_Dif, 0.0);
    EXPECT_DOUBLE_EQ(c->TBak_Pid.K_Prop, 10.0);  // not yet applied
    EXPECT_DOUBLE_EQ(tune.Old().K_Prop, 10.0);
    ASSERT_TRUE(tune.Apply());
    EXPECT_DOUBLE_EQ(c->TBak_Pid.K_Prop, p.K_Prop);
    EXPECT_DOUBLE_EQ(c->TBak_Pid.K_Int, p.K_Int);
    EXPECT_DOUBLE_EQ(c->TBak_Pid.K_Dif, 0.0);
    EXPECT_FALSE(tune.Apply());
    // The model of the script: 20 ticks (22 s) of dead time, 0.1 K per % over 200 s. The
    // thermometer's 1/16 degC steps flatten the turn: the dead time reads up to a third short.
    const ProcessModel m = tune.Model();
    EXPECT_GT(m.L, 0.65 * 22.0);
    EXPECT_LT(m.L, 1.2 * 22.0);
    EXPECT_NEAR(m.K / m.T, 0.1 / 200.0, 0.2 * 0.1 / 200.0);
    tune.SetRule(TuneRule::LoopDefault);
    EXPECT_STREQ(tune.Rule(), "amigo");
    EXPECT_EQ(tune.Proposed().K_Int, tune.Tuner().ProposedBy(TuneRule::Amigo).K_Int);
    EXPECT_EQ(tune.Proposed().bAntiWindup, 1);
}

// On the column thermometer itself (draw-off mode 3) the relay swings about the setpoint, so the
// guard's 1 K is counted from there, not from where the reading stood when the relay started
// (the wait lets it start a few tenths away).
TEST_F(AutoTuneTest, TheColumnGuardOfTheRegulatedColumnThermometerCountsFromTheSetpoint) {
    DrawOffAt(78.0, 1);
    c->Form.Sel[IDC_SLIV_MODE] = 3;
    c->Form.Text[IDC_SLIV_PARAM] = "80.5";  // the column reads 80.0
    c->OnSlivEnable();
    Tick();
    AutoTune tune(*c);
    std::string error;
    ASSERT_TRUE(tune.Start(Loop::DrawOff, options, error)) << error;
    Tick();
    Tick();
    box.Temp.Temp[1] = Raw(81.4375);  // 1.44 K over where it stood, within 1 K of the setpoint
    Tick();
    ASSERT_TRUE(tune.Running()) << tune.Reason();
    box.Temp.Temp[1] = Raw(81.5625);
    Tick();
    EXPECT_TRUE(tune.Aborted());
    EXPECT_EQ(tune.Reason(), "the column thermometer left its 80.50 degC by more than 1.00 K");
    EXPECT_EQ(c->pRelay, nullptr);
}

}  // namespace

namespace {

// The noise the wait measures is the part that changes from one reading to the next: white
// noise of sd 1 reads about 1, a ramp or the regulator's slow swing without noise about 0.
TEST(AutoTuneNoise, MeasuresTheTickToTickNoiseNotTheTrend) {
    std::mt19937 rng(3);
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<double> white, ramp;
    for (int i = 0; i < 550; ++i) {
        white.push_back(50.0 + n(rng));
        ramp.push_back(50.0 + 0.2 * i + 3.0 * std::sin(i / 20.0));
    }
    EXPECT_NEAR(MeasureNoise(white.data(), 550), 1.0, 0.1);
    EXPECT_LT(MeasureNoise(ramp.data(), 550), 0.15);
    EXPECT_EQ(MeasureNoise(white.data(), 2), 0.0);
}

// The draw-off's relay never spoils the product: the column thermometer leaving where it stood
// by more than 1 K ends the experiment, the loop handed back with its coefficients.
TEST_F(AutoTuneTest, TheColumnThermometerLeavingItsPlaceEndsTheDrawOffsExperiment) {
    DrawOffAt(78.0, 1);
    AutoTune tune(*c);
    std::string error;
    ASSERT_TRUE(tune.Start(Loop::DrawOff, options, error)) << error;
    Tick();
    Tick();
    box.Temp.Temp[1] = Raw(80.9375);  // within 1 K of the 80 it stood at
    Tick();
    ASSERT_TRUE(tune.Running()) << tune.Reason();
    box.Temp.Temp[1] = Raw(81.0625);
    Tick();
    EXPECT_TRUE(tune.Aborted());
    EXPECT_EQ(tune.Reason(), "the column thermometer left its 80.00 degC by more than 1.00 K");
    EXPECT_EQ(c->pRelay, nullptr);
    EXPECT_DOUBLE_EQ(c->TClapan_Pid.K_Prop, tune.Old().K_Prop);
}

}  // namespace
