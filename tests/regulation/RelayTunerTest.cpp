#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "regulation/RelayTuner.h"

namespace {

constexpr double kTick = 1.1;

// A first-order process with dead time, stepped once per tick: gain K per percent, time constant
// tau, a dead time of D whole ticks. y = y0 + K (u - base) at rest.
struct Fopdt {
    double K, tau, y0, base;
    int D;
    double y;
    std::deque<double> pipe;
    Fopdt(double k, double tauS, int deadTicks, double y0_, double base_)
        : K(k), tau(tauS), y0(y0_), base(base_), D(deadTicks), y(y0_), pipe(deadTicks, base_) {}
    double Read() const { return y; }
    void Apply(double u) {
        pipe.push_back(u);
        const double v = pipe.front();
        pipe.pop_front();
        const double a = std::exp(-kTick / tau);
        y = a * y + (1 - a) * (y0 + K * (v - base));
    }
};

// The ultimate gain and period of a first-order process with dead time theta: the frequency
// at which atan(w tau) + w theta = pi, and 1 / |G| there. The sampled loop holds each output for
// a tick: half a tick more of dead time.
void Ultimate(const Fopdt& p, double& ku, double& tuS) {
    const double theta = (p.D + 0.5) * kTick;
    double lo = 1e-6, hi = M_PI / theta;
    for (int i = 0; i < 100; ++i) {
        const double w = 0.5 * (lo + hi);
        (std::atan(w * p.tau) + w * theta < M_PI ? lo : hi) = w;
    }
    ku = std::hypot(1.0, lo * p.tau) / std::fabs(p.K);
    tuS = 2 * M_PI / lo;
}

RelaySettings Settings(double setpoint, double base, double step, double eps, int inverse = 0) {
    RelaySettings s;
    s.dSetpoint = setpoint;
    PidData pid;
    RelayLevels(base, step, pid, s.dLow, s.dHigh);
    s.dHysteresis = eps;
    s.dBand = 1e9;
    s.iTimeLimitTicks = 20000;
    s.bOutInverse = inverse;
    s.dTickS = kTick;
    return s;
}

// Runs the tuner on the process until it ends; noise of +-`noise` on every reading.
RelayTuner::State RunTuner(RelayTuner& t, Fopdt& p, double noise = 0, int maxTicks = 20000) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-noise, noise);
    for (int i = 0; i < maxTicks && t.Running(); ++i) p.Apply(t.Step(p.Read() + u(rng)));
    return t.GetState();
}

struct CycleCase {
    const char* name;
    double K, tau;
    int D;
    double eps, noise;
};

class RelayOnFopdt : public ::testing::TestWithParam<CycleCase> {};

TEST_P(RelayOnFopdt, FindsTheUltimateGainAndPeriodWithinTenPercent) {
    const CycleCase& c = GetParam();
    // A reverse-acting process (negative gain, as a valve that cools what it regulates) needs
    // the inverted direction to oscillate at all.
    const int inverse = c.K < 0;
    Fopdt p(c.K, c.tau, c.D, 50.0, 40.0);
    RelayTuner t;
    ASSERT_TRUE(t.Start(Settings(50.0, 40.0, 20.0, c.eps, inverse)));
    ASSERT_EQ(RunTuner(t, p, c.noise), RelayTuner::State::Done) << t.AbortReason();
    double ku, tu;
    Ultimate(p, ku, tu);
    EXPECT_NEAR(t.TuS(), tu, 0.1 * tu);
    EXPECT_NEAR(t.Ku(), ku, 0.1 * ku);
    // The dead band's correction only raises the gain of the point the relay meets, and by at
    // most its bound.
    const double plain = 4 * 20.0 / (M_PI * t.Amplitude());
    EXPECT_GE(t.Ku(), plain);
    EXPECT_LE(t.Ku(), plain / std::sqrt(1 - 0.81) + 1e-9);
    EXPECT_GE(t.HalfPeriods(), 2 * RelayTuner::kOscillations);
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayOnFopdt,
                         ::testing::Values(CycleCase{"pressureLike", 35.0, 60.0, 9, 8.0, 0.0},
                                           CycleCase{"tankLike", 0.05, 300.0, 36, 0.005, 0.0},
                                           CycleCase{"deadTimeDominated", 0.5, 30.0, 40, 0.2, 0.0},
                                           CycleCase{"reverseActing", -0.02, 400.0, 60, 0.002, 0.0},
                                           CycleCase{"noisyReadings", 35.0, 60.0, 9, 8.0, 6.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The model through the relay's point: the dead time the switch-to-turn times give, and the lag
// and gain a first-order process needs there. The reverse-acting case identifies the gain's size.
// The slope K / T (what a rule for a lag-dominant loop uses) is close; K and T apart within a
// factor of 2.4 (on a lag-dominant process one oscillation tells them apart only through its
// shape).
TEST_P(RelayOnFopdt, IdentifiesTheFirstOrderModelWithDeadTime) {
    const CycleCase& c = GetParam();
    Fopdt p(c.K, c.tau, c.D, 50.0, 40.0);
    RelayTuner t;
    ASSERT_TRUE(t.Start(Settings(50.0, 40.0, 20.0, c.eps, c.K < 0)));
    ASSERT_EQ(RunTuner(t, p, c.noise), RelayTuner::State::Done) << t.AbortReason();
    const ProcessModel m = t.Model();
    ASSERT_TRUE(m.Valid());
    const double dead = (c.D + 0.5) * kTick;
    EXPECT_NEAR(m.L, dead, 1.5 * kTick + 0.1 * dead);
    const double slope = std::fabs(c.K) / c.tau;
    EXPECT_NEAR(m.K / m.T, slope, 0.15 * slope);
    // Within a factor of 2.4 each.
    EXPECT_NEAR(std::log2(m.T / c.tau), 0.0, 1.25) << m.T;
    EXPECT_NEAR(std::log2(m.K / std::fabs(c.K)), 0.0, 1.25) << m.K;
}

TEST(RelayTuner, DirectionFollowsTheInversionFlag) {
    struct Case {
        int inverse;
        double value;
        double expected;
    } cases[] = {
        {0, 49.0, 60.0},  // below the setpoint: more output
        {0, 51.0, 20.0},
        {1, 49.0, 20.0},  // inverted: less output below the setpoint
        {1, 51.0, 60.0},
    };
    for (const Case& c : cases) {
        RelayTuner t;
        ASSERT_TRUE(t.Start(Settings(50.0, 40.0, 20.0, 0.25, c.inverse)));
        EXPECT_DOUBLE_EQ(t.Step(c.value), c.expected) << c.inverse << " " << c.value;
        // Inside the hysteresis the level holds; past it on the other side it switches after
        // the dwell.
        const double inside = c.value < 50 ? 50.2 : 49.8;
        EXPECT_DOUBLE_EQ(t.Step(inside), c.expected);
        const double past = c.value < 50 ? 51.0 : 49.0;
        t.Step(past);
        t.Step(past);
        EXPECT_DOUBLE_EQ(t.Step(past), c.expected == 60.0 ? 20.0 : 60.0);
    }
}

TEST(RelayTuner, LevelsAreHeldWithinTheOutputLimits) {
    PidData pid;
    double lo, hi;
    RelayLevels(70.0, 20.0, pid, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 50.0);
    EXPECT_DOUBLE_EQ(hi, 90.0);
    RelayLevels(90.0, 20.0, pid, lo, hi);
    EXPECT_DOUBLE_EQ(hi, 100.0);
    pid.dOutHLim = 80.0;
    pid.dOutLLim = 10.0;
    RelayLevels(15.0, 20.0, pid, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 10.0);
    EXPECT_DOUBLE_EQ(hi, 35.0);
    RelayLevels(70.0, 150.0, pid, lo, hi);  // a step above 100 acts as 100
    EXPECT_DOUBLE_EQ(lo, 10.0);
    EXPECT_DOUBLE_EQ(hi, 80.0);
    // Levels that do not differ start nothing.
    RelayTuner t;
    RelaySettings s;
    s.dLow = s.dHigh = 0.0;
    EXPECT_FALSE(t.Start(s));
    EXPECT_EQ(t.GetState(), RelayTuner::State::Idle);
}

TEST(RelayTuner, RuleArithmetic) {
    // Ku 3.2 %/unit, Tu 110 s, ticks of 1.1 s: Kc 1, Ti 242 s = 220 ticks.
    const PidCoefficients pi = TyreusLuybenPi(3.2, 110.0, 1.1);
    EXPECT_DOUBLE_EQ(pi.K_Prop, 1.0);
    EXPECT_NEAR(pi.K_Int, 1.0 / 220.0, 1e-12);
    EXPECT_DOUBLE_EQ(pi.K_Dif, 0.0);
    // Kc 2.2 / 2.2 = 1, Td = 110 / 6.3 s = 15.87 ticks.
    const PidCoefficients pid = TyreusLuybenPid(2.2, 110.0, 1.1);
    EXPECT_DOUBLE_EQ(pid.K_Prop, 1.0);
    EXPECT_NEAR(pid.K_Int, 1.0 / 220.0, 1e-12);
    EXPECT_NEAR(pid.K_Dif, 110.0 / 6.3 / 1.1, 1e-9);
    // No oscillation measured: nothing proposed.
    const PidCoefficients none = TyreusLuybenPi(0.0, 0.0, 1.1);
    EXPECT_EQ(none.K_Prop, 0.0);
    EXPECT_EQ(none.K_Int, 0.0);
    // Ku 2 %/unit, Tu 110 s: Ziegler-Nichols Kc 0.9, Ti 91.67 s; the short integral Kc 0.9,
    // Ti 55 s (the draw-off's: half of Ziegler-Nichols's integral time).
    const struct {
        TuneRule rule;
        PidCoefficients (*f)(double, double, double);
        double kc, tiS;
    } cases[] = {{TuneRule::ZieglerNichols, ZieglerNicholsPi, 0.9, 110.0 / 1.2},
                 {TuneRule::ShortIntegral, ShortIntegralPi, 0.9, 55.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(TuneRuleName(c.rule));
        const PidCoefficients k = c.f(2.0, 110.0, 1.1);
        EXPECT_NEAR(k.K_Prop, c.kc, 1e-12);
        EXPECT_NEAR(k.K_Int, c.kc * 1.1 / c.tiS, 1e-12);
        EXPECT_EQ(k.K_Dif, 0.0);
        EXPECT_EQ(c.f(0.0, 0.0, 1.1).K_Prop, 0.0);
        TuneRule back = TuneRule::LoopDefault;
        EXPECT_TRUE(ParseTuneRule(TuneRuleName(c.rule), back));
        EXPECT_EQ(back, c.rule);
    }
}

// The model's rules against hand-worked figures (K 2 per %, L 10 s, T 100 s, ticks of 1.1 s):
// AMIGO Kc = (0.15 + (0.35 - 1000 / 12100) 10) / 2 = 1.4118, Ti = 3.5 + 1300000 / 22700 = 60.77 s;
// SIMC Kc = 100 / (2 * 2 * 10) = 2.5, Ti = min(100, 80) = 80 s. No model, no coefficients.
TEST(RelayTuner, ModelRuleArithmetic) {
    const ProcessModel m{2.0, 10.0, 100.0};
    const struct {
        TuneRule rule;
        PidCoefficients (*f)(const ProcessModel&, double);
        double kc, tiS;
    } cases[] = {
        {TuneRule::Amigo, AmigoPi, (0.15 + (0.35 - 1000.0 / 12100.0) * 10.0) / 2.0,
         3.5 + 1300000.0 / 22700.0},
        {TuneRule::Simc, SimcPi, 2.5, 80.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TuneRuleName(c.rule));
        const PidCoefficients k = c.f(m, 1.1);
        EXPECT_NEAR(k.K_Prop, c.kc, 1e-12);
        EXPECT_NEAR(k.K_Int, c.kc * 1.1 / c.tiS, 1e-12);
        EXPECT_EQ(k.K_Dif, 0.0);
        const PidCoefficients none = c.f(ProcessModel{}, 1.1);
        EXPECT_EQ(none.K_Prop, 0.0);
        EXPECT_EQ(none.K_Int, 0.0);
        TuneRule back = TuneRule::LoopDefault;
        EXPECT_TRUE(ParseTuneRule(TuneRuleName(c.rule), back));
        EXPECT_EQ(back, c.rule);
    }
    TuneRule r;
    EXPECT_FALSE(ParseTuneRule("AMIGO", r));
    // A lag beyond what one first-order lag gives (the phase left exceeds a quarter turn) is held
    // as nearly an integrator: T = 20 / w, and the slope K / T stays that of the point measured.
    const double tu = 40.0, w = 2 * M_PI / tu;
    const ProcessModel lag = RelayModel(10.0, 1.0, 0.0, 1.0, tu, 5.0);
    EXPECT_NEAR(lag.T, 20.0 / w, 1e-9);
    EXPECT_NEAR(lag.K / lag.T, M_PI / 40.0 * std::hypot(1.0, 20.0) / (20.0 / w), 1e-12);
    // A phase that leaves a short lag (pi - 12 w = 1.257 rad: w T = tan 1.257 = 3.08) unless the
    // process is known to integrate: then it is held there too, with the gain of that point.
    const ProcessModel shortLag = RelayModel(10.0, 1.0, 0.0, 1.0, tu, 12.0);
    EXPECT_NEAR(shortLag.T * w, std::tan(M_PI - 12.0 * w), 1e-9);
    const ProcessModel known = RelayModel(10.0, 1.0, 0.0, 1.0, tu, 12.0, true);
    EXPECT_NEAR(known.T, 20.0 / w, 1e-9);
    EXPECT_NEAR(known.K, M_PI / 40.0 * std::hypot(1.0, 20.0), 1e-12);
    EXPECT_EQ(known.L, 12.0);
}

// The noise bound: a gain that passes more than the bound of the noise to the output is cut to
// the bound, and the integral time made at least T / (K Kc) at that gain (times the integral
// factor); within the bound, or without a model or noise, the coefficients stand.
TEST(RelayTuner, NoiseBoundArithmetic) {
    const ProcessModel m{50.0, 10.0, 180.0};  // counts per %, s, s
    const PidCoefficients amigo{0.1, 0.1 * 1.1 / 80.0};
    const struct {
        const char* name;
        ProcessModel m;
        double noise, bound;
        double kc, tiS;
        double factor = 1.0;
    } cases[] = {
        // 0.1 x 16 = 1.6 % > 0.5: Kc 0.5 / 16, and T / (K Kc) = 180 / (50 x 0.03125) = 115.2 s.
        {"bounded, integral slowed", m, 16.0, 0.5, 0.5 / 16.0, 115.2},
        // Kc 0.5 / 8 = 0.0625: T / (K Kc) = 57.6 s, below AMIGO's 80 s, which stays.
        {"bounded, integral kept", m, 8.0, 0.5, 0.0625, 80.0},
        // The factor 2.5: 2.5 x 57.6 = 144 s, past AMIGO's 80 s.
        {"bounded, integral slowed by the factor", m, 8.0, 0.5, 0.0625, 144.0, 2.5},
        {"within the bound, factor unused", m, 4.0, 0.5, 0.1, 80.0, 2.5},
        // The pressure's figures: 0.405 / 13.5 = 0.03, and 0.95 x 180 / (50 x 0.03) = 114 s.
        {"the pressure's bound and factor", m, 13.5, 0.405, 0.03, 114.0, 0.95},
        {"within the bound", m, 4.0, 0.5, 0.1, 80.0},
        {"no noise", m, 0.0, 0.5, 0.1, 80.0},
        {"no bound", m, 16.0, 0.0, 0.1, 80.0},
        {"no model", ProcessModel{}, 16.0, 0.5, 0.1, 80.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PidCoefficients k = NoiseBoundedPi(amigo, c.m, c.noise, c.bound, 1.1, c.factor);
        EXPECT_NEAR(k.K_Prop, c.kc, 1e-12);
        EXPECT_NEAR(k.K_Int, c.kc * 1.1 / c.tiS, 1e-12);
    }
}

// The model rules propose the settings' measurement filter (in ticks, so many dead times) and
// see it as that much more dead time, and bound the gain by the noise measured; the rules from
// Ku and Tu propose no filter, and without a noise measured nothing changes.
TEST(RelayTuner, TheModelRulesProposeTheFilterAndTheNoiseBound) {
    // The noise bound, 0.5 % of a noise of 40 (AMIGO's gain passes more), on and off: off, the
    // filter's dead time alone changes the rule's coefficients.
    // The integral factor (1 and 2.5) reaches the bound.
    for (const auto& [bound, factor] :
         {std::pair{0.5, 1.0}, std::pair{0.5, 2.5}, std::pair{0.0, 1.0}}) {
        SCOPED_TRACE(bound);
        SCOPED_TRACE(factor);
        Fopdt p(35.0, 60.0, 9, 50.0, 40.0);
        RelayTuner t;
        RelaySettings s = Settings(50.0, 40.0, 20.0, 8.0);
        s.dNoise = 40.0;
        s.dOutputNoisePct = bound;
        s.dFilterDeadTimes = 1.0;
        s.dNoiseIntegralFactor = factor;
        ASSERT_TRUE(t.Start(s));
        ASSERT_EQ(RunTuner(t, p), RelayTuner::State::Done) << t.AbortReason();
        const ProcessModel m = t.Model();
        ASSERT_TRUE(m.Valid());
        for (TuneRule rule : {TuneRule::Amigo, TuneRule::Simc}) {
            SCOPED_TRACE(TuneRuleName(rule));
            const PidCoefficients k = t.ProposedBy(rule);
            EXPECT_EQ(k.dFilterT, RoundSignificant4(m.L / kTick));
            ProcessModel seen = m;
            seen.L += k.dFilterT * kTick;
            const PidCoefficients plain =
                rule == TuneRule::Amigo ? AmigoPi(seen, kTick) : SimcPi(seen, kTick);
            EXPECT_GT(plain.K_Prop * 40.0, 0.5);
            const PidCoefficients want =
                bound > 0 ? NoiseBoundedPi(plain, seen, 40.0, bound, kTick, factor) : plain;
            EXPECT_EQ(k.K_Prop, RoundSignificant4(want.K_Prop));
            EXPECT_EQ(k.K_Int, RoundSignificant4(want.K_Int));
            if (bound > 0) EXPECT_LE(k.K_Prop * 40.0, bound * 1.0001);
            EXPECT_EQ(k.bAntiWindup, 1);
        }
        EXPECT_EQ(t.ProposedBy(TuneRule::TyreusLuyben).dFilterT, 0.0);
        EXPECT_EQ(t.ProposedBy(TuneRule::ShortIntegral).dFilterT, 0.0);
    }

    // The same experiment without a noise measured: AMIGO from the model as it is.
    Fopdt q(35.0, 60.0, 9, 50.0, 40.0);
    RelayTuner u;
    ASSERT_TRUE(u.Start(Settings(50.0, 40.0, 20.0, 8.0)));
    ASSERT_EQ(RunTuner(u, q), RelayTuner::State::Done) << u.AbortReason();
    const PidCoefficients k = u.ProposedBy(TuneRule::Amigo);
    EXPECT_EQ(k.dFilterT, 0.0);
    EXPECT_EQ(k.K_Prop, RoundSignificant4(AmigoPi(u.Model(), kTick).K_Prop));
    EXPECT_EQ(k.K_Int, RoundSignificant4(AmigoPi(u.Model(), kTick).K_Int));
}

// The noise about the local slope, worked by hand with half = 1 (each difference about the mean of
// three, which is a third of the readings' difference three apart; of independent readings that
// mean adds 1/9 to the difference's variance): a slope alone is no noise; an alternation of 0 and
// 1 has differences of -+1 about means of +-1/3, residuals 4/3, so sqrt((16/9) / (10/9) / 2) =
// 2 / sqrt(5), on a ramp as well; a turn (a triangle's corner) counts a little: residuals 0, 2/3,
// 2/3, 0 give sqrt((2/9) / (10/9) / 2) = 1 / sqrt(10).
TEST(RelayTuner, NoiseAboutSlopeArithmetic) {
    const struct {
        const char* name;
        std::vector<double> v;
        double noise;
    } cases[] = {
        {"a ramp", {0, 2, 4, 6, 8, 10}, 0.0},
        {"an alternation", {0, 1, 0, 1, 0}, 2.0 / std::sqrt(5.0)},
        {"the alternation on a ramp", {0, 6, 10, 16, 20}, 2.0 / std::sqrt(5.0)},
        {"a turn", {0, 1, 2, 3, 2, 1, 0}, 1.0 / std::sqrt(10.0)},
        {"too short for one residual more", {0, 1, 0, 1}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(NoiseAboutSlope(c.v.data(), static_cast<int>(c.v.size()), 1), c.noise, 1e-12);
    }
    // A relay's oscillation (a triangle of amplitude 500 over 100 ticks, 20 a tick) with a noise of
    // sd 10 over 2000 readings: about the slope the noise is found (its turns add a few percent);
    // the plain spread of the differences (as from a held loop) sees sqrt((400 + 200) / 2), 17.
    std::mt19937 rng(3);
    std::normal_distribution<double> n(0.0, 10.0);
    std::vector<double> v;
    double spread = 0.0;
    for (int i = 0; i < 2000; ++i) {
        const int p = i % 100;
        v.push_back((p < 50 ? -500.0 + 20.0 * p : 500.0 - 20.0 * (p - 50)) + n(rng));
        if (i > 0) spread += (v[i] - v[i - 1]) * (v[i] - v[i - 1]) / (2.0 * 1999);
    }
    EXPECT_NEAR(NoiseAboutSlope(v.data(), 2000), 10.0, 1.0);
    EXPECT_NEAR(NoiseAboutSlope(v.data(), 2000, 5), 10.0, 1.0);
    EXPECT_GT(std::sqrt(spread), 16.0);
}

// The noise over the experiment: measured when the relay ends, over the wait's readings the
// settings hand over and the relay's own; the model rules' bound takes it instead of the wait's
// when the settings ask for it, and the wait's otherwise.
TEST(RelayTuner, TheBoundTakesTheExperimentsNoiseWhenAskedFor) {
    double quiet = 0.0;  // the noise without a wait's readings
    for (const auto& [relay, lead] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
        SCOPED_TRACE(relay);
        SCOPED_TRACE(lead);
        Fopdt p(35.0, 60.0, 9, 50.0, 40.0);
        RelayTuner t;
        RelaySettings s = Settings(50.0, 40.0, 20.0, 8.0);
        s.dNoise = 40.0;  // the wait's, far above what the relay's readings show
        s.dOutputNoisePct = 0.05;
        s.dFilterDeadTimes = 1.0;
        s.bBoundByRelayNoise = relay;
        // A wait of 55 readings alternating 50 -+ 30: far noisier than the relay's readings.
        for (int i = 0; lead && i < 55; ++i) s.leadValues.push_back(i % 2 ? 80.0 : 20.0);
        ASSERT_TRUE(t.Start(s));
        EXPECT_EQ(t.RelayNoise(), 0.0);
        ASSERT_EQ(RunTuner(t, p, 6.0), RelayTuner::State::Done) << t.AbortReason();
        if (!lead) {
            quiet = t.RelayNoise();
            EXPECT_GT(quiet, 2.0);
            EXPECT_LT(quiet, 10.0);
        } else {
            EXPECT_GT(t.RelayNoise(), 2.0 * quiet);
        }
        const double noise = relay ? t.RelayNoise() : 40.0;
        EXPECT_EQ(t.BoundNoise(), noise);
        const PidCoefficients k = t.ProposedBy(TuneRule::Amigo);
        ProcessModel seen = t.Model();
        seen.L += k.dFilterT * kTick;
        const PidCoefficients plain = AmigoPi(seen, kTick);
        ASSERT_GT(plain.K_Prop * noise, 0.05);
        const PidCoefficients want = NoiseBoundedPi(plain, seen, noise, 0.05, kTick);
        EXPECT_EQ(k.K_Prop, RoundSignificant4(want.K_Prop));
        EXPECT_EQ(k.K_Int, RoundSignificant4(want.K_Int));
    }
}

TEST(RelayTuner, AbortsOnTheBandTheTimeLimitAndAskedFor) {
    {  // the value leaves setpoint +- band
        RelayTuner t;
        RelaySettings s = Settings(50.0, 40.0, 20.0, 0.25);
        s.dBand = 2.0;
        ASSERT_TRUE(t.Start(s));
        t.Step(51.9);
        EXPECT_TRUE(t.Running());
        t.Step(52.1);
        EXPECT_EQ(t.GetState(), RelayTuner::State::Aborted);
        EXPECT_EQ(t.AbortReason(), "the value left the setpoint band");
    }
    {  // a value that is not a number is outside every band
        RelayTuner t;
        ASSERT_TRUE(t.Start(Settings(50.0, 40.0, 20.0, 0.25)));
        t.Step(std::nan(""));
        EXPECT_EQ(t.GetState(), RelayTuner::State::Aborted);
    }
    {  // no oscillation that settles: the time limit ends it
        RelayTuner t;
        RelaySettings s = Settings(50.0, 40.0, 20.0, 0.25);
        s.iTimeLimitTicks = 100;
        ASSERT_TRUE(t.Start(s));
        for (int i = 0; i < 99; ++i) t.Step(49.0);
        EXPECT_TRUE(t.Running());
        t.Step(49.0);
        EXPECT_EQ(t.GetState(), RelayTuner::State::Aborted);
        EXPECT_EQ(t.AbortReason(), "the time limit");
    }
    {  // asked for; the first reason stands and the output stays where it was
        RelayTuner t;
        ASSERT_TRUE(t.Start(Settings(50.0, 40.0, 20.0, 0.25)));
        const double out = t.Step(49.0);
        t.Abort("alarm");
        t.Abort("later");
        EXPECT_EQ(t.AbortReason(), "alarm");
        EXPECT_DOUBLE_EQ(t.Step(55.0), out);
        EXPECT_EQ(t.Ticks(), 1);
    }
}

}  // namespace

namespace {

// Levels that follow the process: started far from the output the process needs (its rest at
// the setpoint is 75 %, the levels 20..60), the relay waits, moves its levels towards it, then
// oscillates about it and measures the same ultimate point.
TEST(RelayTuner, LevelsThatFollowTheProcessFindTheNeededOutput) {
    Fopdt p(35.0, 60.0, 9, 50.0, 75.0);
    p.y = 50.0 - 35.0 * 35.0;  // at rest at 40 %
    RelayTuner t;
    RelaySettings s = Settings(50.0, 40.0, 20.0, 8.0);
    s.dStep = 20.0;
    ASSERT_TRUE(t.Start(s));
    ASSERT_EQ(RunTuner(t, p), RelayTuner::State::Done) << t.AbortReason();
    EXPECT_NEAR(t.MeanOutput(), 75.0, 3.0);
    double ku, tu;
    Ultimate(p, ku, tu);
    EXPECT_NEAR(t.Ku(), ku, 0.1 * ku);
    EXPECT_NEAR(t.TuS(), tu, 0.1 * tu);
    // Without following, the same relay never crosses the setpoint.
    Fopdt q(35.0, 60.0, 9, 50.0, 75.0);
    q.y = p.y;
    RelayTuner fixed;
    s.dStep = 0.0;
    s.iTimeLimitTicks = 3000;
    ASSERT_TRUE(fixed.Start(s));
    EXPECT_EQ(RunTuner(fixed, q), RelayTuner::State::Aborted);
    EXPECT_EQ(fixed.HalfPeriods(), 0);
}

// The dwell that keeps noise near a crossing from flipping the relay back is a third of the
// shortest half-period. Scripted readings: two half-periods, then a third one, then the value
// crosses (the relay goes high) and, 10 ticks later, runs up past the dead band: the relay must
// go back to its low level at once in two cases, not after the dwell:
// - the third half-period was a long wait on levels that brought no crossing (the levels were
//   moved): it says nothing of the process and must not stretch the dwell;
// - the half-periods are all long (a dwell of 100 ticks) but the value is beyond half its band:
//   that is no noise near a crossing.
// A slow column goes on away from the setpoint for minutes after a switch. One that has turned
// and is coming back keeps its levels past the wait (5 min, 273 ticks, before any half-period is
// known); one still going away, or stalled at its farthest, has them moved.
TEST(RelayTuner, LevelsStayWhileTheValueComesBackAfterTheWait) {
    const struct {
        const char* name;
        double (*after)(int i);  // the value i ticks after the switch
        bool moved;
    } cases[] = {
        {"turned and coming back",
         [](int i) { return i < 150 ? 0.6 + i / 150.0 : 1.6 - 0.004 * (i - 150); }, false},
        {"still going away", [](int i) { return 0.6 + 0.0025 * i; }, true},
        {"stalled at its farthest", [](int i) { return std::min(1.6, 0.6 + i / 150.0); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RelayTuner t;
        RelaySettings s = Settings(0.0, 30.0, 10.0, 0.5);
        s.dStep = 10.0;
        ASSERT_TRUE(t.Start(s));
        for (int i = 0; i < 10; ++i) t.Step(-1.0);  // below: the high level
        ASSERT_EQ(t.Step(0.6), 20.0);               // crossed: the low level
        for (int i = 1; i <= 300; ++i) t.Step(c.after(i));
        EXPECT_EQ(t.Settings().dLow, c.moved ? 10.0 : 20.0);
        EXPECT_TRUE(t.Running());
    }
}

TEST(RelayTuner, TheDwellDoesNotHoldALevelThatDrivesTheValueAway) {
    struct Case {
        const char* name;
        int halfTicks, waitTicks;
        double band, runaway;
    } cases[] = {{"aWaitThatMovedTheLevels", 30, 2000, 1e9, 1.0},
                 {"beyondHalfTheBand", 300, 300, 4.0, 2.5}};
    for (const Case& c : cases) {
        RelayTuner t;
        RelaySettings s = Settings(0.0, 40.0, 20.0, 0.5);
        s.dStep = 20.0;
        s.dBand = c.band;
        ASSERT_TRUE(t.Start(s));
        auto feed = [&](double value, int ticks) {
            double out = 0;
            for (int i = 0; i < ticks; ++i) out = t.Step(value);
            return out;
        };
        feed(1.0, c.halfTicks);                     // above: the low level
        feed(-1.0, c.halfTicks);                    // below: high
        const double low = feed(1.0, c.waitTicks);  // above: low
        const double high = feed(-1.0, 10);         // crosses: high
        ASSERT_GT(high, low) << c.name;
        EXPECT_EQ(feed(c.runaway, 10), t.Settings().dLow) << c.name;
        EXPECT_TRUE(t.Running()) << c.name;
    }
}

}  // namespace

namespace {

// The relay's swing must stand out of the noise: a step whose oscillation is below the minimum
// amplitude grows (within its largest step) and the oscillations count again; where the largest
// step cannot make it, the experiment ends with the reason instead of relaying on.
TEST(RelayTuner, ASwingTooSmallForTheNoiseGrowsTheStepOrEnds) {
    double ku, tu;
    {
        Fopdt p(35.0, 60.0, 9, 50.0, 40.0);
        RelayTuner t;
        RelaySettings s = Settings(50.0, 40.0, 2.0, 8.0);
        s.dStep = 2.0;
        s.dMinAmplitude = 3 * 8.0;
        s.dStepMax = 30.0;
        ASSERT_TRUE(t.Start(s));
        ASSERT_EQ(RunTuner(t, p), RelayTuner::State::Done) << t.AbortReason();
        EXPECT_GT(t.StepInForce(), 2.0);
        EXPECT_LE(t.StepInForce(), 30.0);
        EXPECT_GE(t.Amplitude(), 3 * 8.0);
        Ultimate(p, ku, tu);
        EXPECT_NEAR(t.Ku(), ku, 0.1 * ku);
        // A swing of three dead bands meets the process 19 degrees short of -180: the period
        // is that much longer than the ultimate one (not corrected).
        EXPECT_NEAR(t.TuS(), tu, 0.2 * tu);
    }
    {
        Fopdt p(35.0, 60.0, 9, 50.0, 40.0);
        RelayTuner t;
        RelaySettings s = Settings(50.0, 40.0, 2.0, 8.0);
        s.dStep = 2.0;
        s.dMinAmplitude = 3 * 8.0;
        s.dStepMax = 2.0;
        ASSERT_TRUE(t.Start(s));
        // Readings noisy enough that the small oscillations do not agree.
        ASSERT_EQ(RunTuner(t, p, 20.0), RelayTuner::State::Aborted);
        EXPECT_EQ(t.AbortReason().rfind("the oscillation (amplitude ", 0), 0u) << t.AbortReason();
        EXPECT_LT(t.Ticks(), 1000);
    }
}

// An experiment ends by its progress, long before its time limit: half-periods that never agree,
// or no crossing for several times the longest half-period seen.
// A larger step that does not grow the swing (the process's own actuator, or a level clipped at
// the channel's end, sets it) is not grown again and again, each time starting the count anew:
// after one futile growth the step stays and the experiment ends on what it measures.
TEST(RelayTuner, AStepThatDoesNotGrowTheSwingIsNotGrownAgain) {
    struct Clipped : Fopdt {
        using Fopdt::Fopdt;
        void Apply(double u) { Fopdt::Apply(std::clamp(u, 38.0, 42.0)); }
    } p(35.0, 60.0, 9, 50.0, 40.0);
    RelayTuner t;
    RelaySettings s = Settings(50.0, 40.0, 2.0, 8.0);
    s.dStep = 2.0;
    s.dMinAmplitude = 28.0;  // the clipped swing is about 16: above half of it
    s.dStepMax = 30.0;
    ASSERT_TRUE(t.Start(s));
    std::vector<double> steps;
    for (int i = 0; i < 20000 && t.Running(); ++i) {
        p.Apply(t.Step(p.Read()));
        if (steps.empty() || steps.back() != t.StepInForce()) steps.push_back(t.StepInForce());
    }
    EXPECT_EQ(steps.size(), 2u);  // 2 %, then one growth
    EXPECT_LT(t.StepInForce(), 30.0);
    EXPECT_EQ(t.GetState(), RelayTuner::State::Done) << t.AbortReason();
}

TEST(RelayTuner, EndsWhenTheOscillationDoesNotSettleOrStops) {
    {  // half-periods of 20, 30, 45, 20, ... ticks: no three periods agree
        RelayTuner t;
        ASSERT_TRUE(t.Start(Settings(50.0, 40.0, 20.0, 0.25)));
        const int halves[] = {20, 30, 45};
        bool above = false;
        for (int i = 0; t.Running() && i < 200; ++i) {
            for (int k = 0; t.Running() && k < halves[i % 3]; ++k) t.Step(above ? 51.0 : 49.0);
            above = !above;
        }
        ASSERT_EQ(t.GetState(), RelayTuner::State::Aborted);
        EXPECT_EQ(t.AbortReason().rfind("the oscillations do not agree after ", 0), 0u)
            << t.AbortReason();
        EXPECT_LT(t.Ticks(), 2500);
    }
    {  // four half-periods of 30 ticks, then the value stays above: no crossing
        RelayTuner t;
        ASSERT_TRUE(t.Start(Settings(50.0, 40.0, 20.0, 0.25)));
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 30; ++k) t.Step(i % 2 ? 51.0 : 49.0);
        while (t.Running() && t.Ticks() < 6000) t.Step(51.0);
        ASSERT_EQ(t.GetState(), RelayTuner::State::Aborted);
        EXPECT_EQ(t.AbortReason().rfind("no crossing for ", 0), 0u) << t.AbortReason();
        EXPECT_LT(t.Ticks(), 1200);  // 3 waits of 5 minutes
    }
}

TEST(RelayTuner, ProposalsHaveFourSignificantDigits) {
    const struct {
        double in, out;
    } cases[] = {{0.13092542830677137, 0.1309},
                 {0.0014112345, 0.001411},
                 {34.4449, 34.44},
                 {12345.6, 12350.0},
                 {-0.00098765, -0.0009877},
                 {0.0, 0.0}};
    for (const auto& c : cases) EXPECT_EQ(RoundSignificant4(c.in), c.out) << c.in;
    Fopdt p(35.0, 60.0, 9, 50.0, 40.0);
    RelayTuner t;
    ASSERT_TRUE(t.Start(Settings(50.0, 40.0, 20.0, 8.0)));
    ASSERT_EQ(RunTuner(t, p), RelayTuner::State::Done);
    const PidCoefficients k = t.Proposed();
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", k.K_Int);
    EXPECT_EQ(std::strtod(text, nullptr), k.K_Int);
    std::snprintf(text, sizeof text, "%.17g", k.K_Prop);
    EXPECT_LE(std::string(text).size(), 22u);
}

}  // namespace
