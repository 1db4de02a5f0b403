#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "regulation/Pid.h"

namespace {

// A regulator as left by a previous step (no pending reset), for the worked figures.
PidData Running(double seVal, double integral, double oldVal) {
    PidData p;
    p.SeVal = seVal;
    p.Int = integral;
    p.OldVal = oldVal;
    return p;
}

struct Observed : PidObserver {
    int calls = 0;
    double oldVal = 0, current = 0, dif = 0, prop = 0, res = 0;
    void ShowValues(const PidData& pid, double cur, double d, double p, double r) override {
        ++calls;
        oldVal = pid.OldVal;
        current = cur, dif = d, prop = p, res = r;
    }
};

TEST(Pid, WorkedExampleTwoSteps) {
    PidData p = Running(60.0, 10.0, 5.0);  // TBak_Pid defaults otherwise
    PidLog log;
    Observed obs;

    EXPECT_DOUBLE_EQ(CalcPid(p, 56.0, log, &obs), 0.0);
    EXPECT_DOUBLE_EQ(log.CuVal, 56.0);
    EXPECT_DOUBLE_EQ(log.SeVal, 60.0);
    EXPECT_DOUBLE_EQ(log.Delta, 4.0);
    EXPECT_DOUBLE_EQ(log.Dif, -200.0);  // -1000 bounded
    EXPECT_DOUBLE_EQ(log.Int, 10.4);
    EXPECT_DOUBLE_EQ(log.Prop, 40.0);
    EXPECT_DOUBLE_EQ(log.Res, 0.0);  // -149.6 bounded
    EXPECT_DOUBLE_EQ(p.Int, 10.4);
    EXPECT_DOUBLE_EQ(p.OldVal, 4.0);
    // The window is refreshed after OldVal took this step's Delta.
    EXPECT_EQ(obs.calls, 1);
    EXPECT_DOUBLE_EQ(obs.oldVal, 4.0);
    EXPECT_DOUBLE_EQ(obs.dif, -200.0);
    EXPECT_DOUBLE_EQ(obs.prop, 40.0);
    EXPECT_DOUBLE_EQ(obs.res, 0.0);

    EXPECT_DOUBLE_EQ(CalcPid(p, 56.0, log), 50.8);
    EXPECT_DOUBLE_EQ(log.Delta, 4.0);
    EXPECT_DOUBLE_EQ(log.Dif, 0.0);
    EXPECT_DOUBLE_EQ(log.Int, 10.8);
    EXPECT_DOUBLE_EQ(log.Prop, 40.0);
    EXPECT_DOUBLE_EQ(log.Res, 50.8);
}

struct BoundCase {
    const char* name;
    double seVal, current;
    double dHLim, dLowLim, dOutHLim, dOutLLim;
    int bOutInverse;
    double delta, prop, dif, integral, res;
};

// One step from OldVal 0, Int 0, K_Prop 10, K_Int 0.1, K_Dif 1000 (defaults otherwise).
TEST(Pid, BoundsAndInversion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const BoundCase cases[] = {
        // Prop held at +-200, Dif at +-200, Res at the output limits.
        {"saturates high", 30.0, 0.0, 200, -200, 100, 0, 0, 30.0, 200.0, 200.0, 3.0, 100.0},
        {"saturates low", 0.0, 30.0, 200, -200, 100, 0, 0, -30.0, -200.0, -200.0, -3.0, 0.0},
        {"inside limits", 1.0, 0.875, 200, -200, 200, 0, 0, 0.125, 1.25, 125.0, 0.0125, 126.2625},
        // A lower limit above the upper one wins for each of the three terms.
        {"lower limit wins", 5.0, 0.0, 10, 20, 1000, -1000, 0, 5.0, 20.0, 20.0, 20.0, 60.0},
        {"output lower limit wins", 5.0, 0.0, 200, -200, 10, 20, 0, 5.0, 50.0, 200.0, 0.5, 20.0},
        // Inverse: Delta = current - setpoint.
        {"inverse", 60.0, 65.0, 200, -200, 100, 0, 1, 5.0, 50.0, 200.0, 0.5, 100.0},
        {"inverse any non-zero", 60.0, 65.0, 200, -200, 100, 0, -7, 5.0, 50.0, 200.0, 0.5, 100.0},
        // NaN passes the upper bound and comes out as the lower limit.
        {"nan current", 60.0, nan, 200, -200, 100, 0, 0, nan, -200.0, -200.0, -200.0, 0.0},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        PidData p = Running(c.seVal, 0.0, 0.0);
        p.dHLim = c.dHLim, p.dLowLim = c.dLowLim, p.dOutHLim = c.dOutHLim, p.dOutLLim = c.dOutLLim;
        p.bOutInverse = c.bOutInverse;
        PidLog log;
        const double res = CalcPid(p, c.current, log);
        if (std::isnan(c.delta))
            EXPECT_TRUE(std::isnan(log.Delta));
        else
            EXPECT_DOUBLE_EQ(log.Delta, c.delta);
        EXPECT_DOUBLE_EQ(log.Prop, c.prop);
        EXPECT_DOUBLE_EQ(log.Dif, c.dif);
        EXPECT_DOUBLE_EQ(log.Int, c.integral);
        EXPECT_DOUBLE_EQ(p.Int, c.integral);
        EXPECT_DOUBLE_EQ(log.Res, c.res);
        EXPECT_DOUBLE_EQ(res, c.res);
    }
}

TEST(Pid, IntegralWindsUpToLimitAndComesDownAtOnce) {
    PidData p;
    p.K_Prop = 0.0, p.K_Dif = 0.0;  // K_Int 0.1
    ResetPid(p, 10.0);
    PidLog log;
    for (int i = 1; i <= 250; ++i) CalcPid(p, 0.0, log);  // Delta 10: +1 per step
    EXPECT_DOUBLE_EQ(p.Int, 200.0);
    CalcPid(p, 20.0, log);  // Delta -10: no excess to unwind
    EXPECT_DOUBLE_EQ(p.Int, 199.0);
}

TEST(Pid, ZeroCoefficientsKeepIntegral) {
    PidData p;
    p.K_Prop = p.K_Int = p.K_Dif = 0.0;
    ResetPid(p, 50.0);
    PidLog log;
    EXPECT_DOUBLE_EQ(CalcPid(p, 20.0, log), 0.0);
    p.Int = 150.0;
    EXPECT_DOUBLE_EQ(CalcPid(p, 20.0, log), 100.0);
    EXPECT_DOUBLE_EQ(p.Int, 150.0);
}

TEST(Pid, FirstStepAfterResetHasNoDifferentialKick) {
    PidData p = Running(0.0, 123.0, 77.0);
    ResetPid(p, 60.0);
    EXPECT_DOUBLE_EQ(p.SeVal, 60.0);
    EXPECT_DOUBLE_EQ(p.Int, 0.0);

    PidLog log;
    // Delta 4: Dif 0 (not (4 - 60) x 1000 or (4 - 0) x 1000), Int 0.4, Prop 40.
    EXPECT_DOUBLE_EQ(CalcPid(p, 56.0, log), 40.4);
    EXPECT_DOUBLE_EQ(log.Dif, 0.0);
    EXPECT_DOUBLE_EQ(p.OldVal, 4.0);
    // From the second step on the previous Delta counts: Delta 3 gives Dif -1000, bounded.
    CalcPid(p, 57.0, log);
    EXPECT_DOUBLE_EQ(log.Dif, -200.0);
    // A later reset arms the first-step rule again.
    ResetPid(p, 70.0);
    CalcPid(p, 50.0, log);
    EXPECT_DOUBLE_EQ(log.Dif, 0.0);
    EXPECT_DOUBLE_EQ(log.Delta, 20.0);
}

TEST(Pid, CoefficientChangeActsNextStepAndKeepsIntegral) {
    PidData p = Running(60.0, 10.0, 4.0);
    PidLog log;
    p.K_Int = 1.0;
    CalcPid(p, 56.0, log);
    EXPECT_DOUBLE_EQ(log.Int, 14.0);
}

// The opt-in conditional integration: held at a limit in the error's direction, the integral
// grows only as far as the output stays within its limits; off, it winds up as before.
TEST(Pid, AntiWindupStopsTheIntegralAtTheOutputLimit) {
    struct Case {
        const char* name;
        int bAntiWindup;
        double current;   // setpoint 10; K_Prop 10, K_Int 0.1, K_Dif 0
        double intAfter;  // after 100 steps
    } cases[] = {
        // Delta 30: Prop held at 200, the output at 100 from the first step: nothing to add.
        {"held high, on", 1, -20.0, 0.0},
        {"held high, off", 0, -20.0, 200.0},
        // Delta 9.5: Prop 95, the integral grows to the 5 that takes the output to 100.
        {"reaches high, on", 1, 0.5, 5.0},
        {"reaches high, off", 0, 0.5, 95.0},
        // Delta -4: Prop -40 under an output floor of 0: the integral does not fall.
        {"held low, on", 1, 14.0, 0.0},
        {"held low, off", 0, 14.0, -40.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PidData p;
        p.K_Prop = 10.0, p.K_Int = 0.1, p.K_Dif = 0.0;
        p.bAntiWindup = c.bAntiWindup;
        ResetPid(p, 10.0);
        PidLog log;
        for (int i = 0; i < 100; ++i) CalcPid(p, c.current, log);
        EXPECT_NEAR(p.Int, c.intAfter, 1e-9);
    }
    // An integral already beyond the limit (the proportional term fell) is kept, not pulled
    // back, and comes down as the error reverses.
    PidData p;
    p.K_Prop = 10.0, p.K_Int = 0.1, p.K_Dif = 0.0, p.bAntiWindup = 1;
    ResetPid(p, 10.0);
    p.Int = 150.0;
    PidLog log;
    EXPECT_DOUBLE_EQ(CalcPid(p, 9.0, log), 100.0);
    EXPECT_DOUBLE_EQ(p.Int, 150.0);
    CalcPid(p, 11.0, log);
    EXPECT_DOUBLE_EQ(p.Int, 149.9);
}

// A first-order tank (gain 1 K per % of output, time constant 200 steps) from 20 to 60: with
// the integral wound up the overshoot is several kelvin, with the conditional integration well
// under one.
TEST(Pid, AntiWindupTakesTheOvershootOutOfAColdStart) {
    auto overshoot = [](int antiWindup) {
        PidData p;
        p.K_Prop = 20.0, p.K_Int = 0.1, p.K_Dif = 0.0, p.bAntiWindup = antiWindup;
        ResetPid(p, 60.0);
        PidLog log;
        double t = 20.0, peak = 0.0, u = 0.0;
        for (int i = 0; i < 5000; ++i) {
            u = CalcPid(p, t, log);
            t += (20.0 + 0.6 * u - t) / 200.0;
            peak = std::max(peak, t - 60.0);
        }
        return peak;
    };
    EXPECT_GT(overshoot(0), 3.0);
    EXPECT_LT(overshoot(1), 0.5);
}

// The opt-in measurement filter. Off (0, and a time constant that is not above 0), the step is
// the unfiltered one to the bit: the error is the setpoint minus the reading itself. On, a P-only
// regulator's error follows a unit step in the reading as 1 - exp(-n / T) after n ticks; the
// log's measured value and the live values keep the raw reading.
TEST(Pid, MeasurementFilter) {
    const struct {
        const char* name;
        double T;
        bool filters;
    } cases[] = {
        {"off", 0.0, false},   {"negative", -5.0, false}, {"not a number", std::nan(""), false},
        {"1 tick", 1.0, true}, {"9.1 ticks", 9.1, true},  {"40 ticks", 40.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PidData p;
        p.K_Prop = 1.0, p.K_Int = 0.0, p.K_Dif = 0.0;
        p.dHLim = p.dOutHLim = 1000.0, p.dLowLim = p.dOutLLim = -1000.0;
        p.bOutInverse = 1;  // Delta = reading - setpoint
        p.dFilterT = c.T;
        ResetPid(p, 0.0);
        PidLog log;
        Observed obs;
        CalcPid(p, 0.0, log, &obs);  // the filter starts at the first reading
        EXPECT_EQ(log.Delta, 0.0);
        for (int n = 1; n <= 120; ++n) {
            const double reading = 1.0 + 1e-3 * (n % 7);  // a step, and some wobble on it
            CalcPid(p, reading, log, &obs);
            EXPECT_EQ(log.CuVal, reading);
            EXPECT_EQ(obs.current, reading);
            if (!c.filters) {
                ASSERT_EQ(log.Delta, reading) << n;  // to the bit
                ASSERT_EQ(log.Res, reading) << n;
            } else if (n % 7 == 0) {
                ASSERT_NEAR(log.Delta, 1.0 - std::exp(-n / c.T), 7e-3) << n;
            }
        }
    }
    // A 10-tick filter reaches 63 % of the step after 10 ticks, not on the first one.
    PidData p;
    p.K_Prop = 1.0, p.K_Int = 0.0, p.K_Dif = 0.0, p.bOutInverse = 1, p.dFilterT = 10.0;
    ResetPid(p, 0.0);
    PidLog log;
    CalcPid(p, 0.0, log);
    CalcPid(p, 1.0, log);
    EXPECT_NEAR(log.Res, 1.0 - std::exp(-0.1), 1e-12);
    for (int n = 2; n <= 10; ++n) CalcPid(p, 1.0, log);
    EXPECT_NEAR(log.Res, 1.0 - std::exp(-1.0), 1e-12);
}

// With the filter, a reset starts it at the next reading (no bump from where it stood), and a
// new setpoint is taken without a bump from the filtered value the last step acted on.
TEST(Pid, MeasurementFilterStartsAtTheReadingAndTakesASetpointWithoutABump) {
    PidData p;
    p.K_Prop = 1.0, p.K_Int = 0.05, p.K_Dif = 0.0, p.dFilterT = 20.0;
    ResetPid(p, 60.0);
    PidLog log;
    for (int i = 0; i < 30; ++i) CalcPid(p, 20.0, log);
    ResetPid(p, 60.0);
    CalcPid(p, 55.0, log);
    EXPECT_DOUBLE_EQ(log.Delta, 5.0) << "the filter left at 20 would read 40";
    CalcPid(p, 56.0, log);
    const double out = log.Res;
    ChangeSetpoint(p, 61.0, log.CuVal, log.Res);
    CalcPid(p, 56.0, log);
    // The filter moves on towards 56 by one tick: the integral's and the proportional term's
    // share of that, nothing more.
    EXPECT_NEAR(log.Res, out, 0.1);
    EXPECT_LT(log.Delta, 61.0 - 55.0);
}

}  // namespace

// A setpoint handed to a running regulator: the next step at the same value gives the same
// output (no proportional jump, no derivative kick), in both directions of action; before the
// first step after a reset only the setpoint changes.
TEST(Pid, SetpointChangeWithoutABump) {
    for (int inverse : {0, 1}) {
        PidData p;
        p.K_Prop = 3.0;
        p.K_Int = 0.05;
        p.K_Dif = 40.0;
        p.bOutInverse = inverse;
        ResetPid(p, 78.4);
        PidLog log;
        const double value = inverse ? 79.0 : 78.0;
        for (int i = 0; i < 4; ++i) CalcPid(p, value, log);
        const double out = log.Res;
        ChangeSetpoint(p, inverse ? 78.0 : 79.5, log.CuVal, log.Res);
        CalcPid(p, value, log);
        EXPECT_NEAR(log.Res, out, 1e-9) << "inverse " << inverse;
        EXPECT_EQ(log.Dif, 0.0);
        EXPECT_EQ(log.SeVal, inverse ? 78.0 : 79.5);
        const double held = log.Res;
        CalcPid(p, value, log);
        EXPECT_GT(log.Res, held);  // the integral then works on the larger difference
    }
    PidData fresh;
    ResetPid(fresh, 50.0);
    ChangeSetpoint(fresh, 60.0, 0.0, 0.0);
    EXPECT_EQ(fresh.Int, 0.0);
    EXPECT_EQ(fresh.SeVal, 60.0);
    PidLog log;
    CalcPid(fresh, 55.0, log);
    EXPECT_EQ(log.Dif, 0.0);  // still the first step after the reset
}
