#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regulation/Brez.h"

namespace {

// The timing part of one draw-off tick: timer update, then the decision for demand d.
int Tick(BrezState& s, int bBrezenhem, int P, double d, BrezLog& log) {
    const bool start = BrezTimerUpdate(s, bBrezenhem, P, log);
    return BrezValveDecision(s, bBrezenhem, P, start, d, log);
}

// "O" for open, "S" for shut, one letter per BrezStep after BrezInit.
std::string Pattern(int iBrezSet, int P, int steps) {
    BrezState s;
    s.iBrezSet = iBrezSet;
    BrezInit(s, P);
    BrezLog log;
    std::string out;
    for (int i = 0; i < steps; ++i) {
        const bool open = BrezStep(s, P, log);
        EXPECT_EQ(log.Klap, open ? 1 : 0);
        EXPECT_EQ(log.Set, iBrezSet);
        out += open ? 'O' : 'S';
    }
    return out;
}

TEST(Brez, DefaultStateMatchesDefaultPeriod) {
    BrezState s;
    EXPECT_EQ(s.iBrezErr, -10);
    EXPECT_EQ(s.iBrezSet, 0);
    EXPECT_EQ(s.iBrezTimer, 0);
}

TEST(Brez, DecisionPatterns) {
    struct Case {
        int iBrezSet, P, steps;
        const char* pattern;
    } const cases[] = {
        // Over the 11 ticks of a period of 10; the tenth step wraps the cycle.
        {5, 10, 11, "OSOSOSOSOOS"},
        {0, 10, 11, "SSSSSSSSSSS"},
        {10, 10, 11, "OOOOOOOOOOO"},
        {15, 10, 11, "OOOOOOOOOOO"},
        {-3, 10, 11, "SSSSSSSSSSS"},
        // Period 1: every step restarts the cycle, open exactly when iBrezSet >= 1.
        {0, 1, 4, "SSSS"},
        {1, 1, 4, "OOOO"},
        {4, 1, 4, "OOOO"},
        // A period below 1 is timed as 1 (with 0 the valve would open whatever the demand).
        {0, 0, 4, "SSSS"},
        {1, 0, 4, "OOOO"},
        {0, -5, 4, "SSSS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("iBrezSet " + std::to_string(c.iBrezSet) + ", P " + std::to_string(c.P));
        EXPECT_EQ(Pattern(c.iBrezSet, c.P, c.steps), c.pattern);
    }
}

TEST(Brez, PeriodStartsAreP1TicksApartAndSumSetsNextPeriod) {
    const int P = 10;
    BrezState s;
    BrezRunStart(s, P);
    BrezLog log;
    std::vector<int> starts;
    std::string valve;
    for (int tick = 1; tick <= 33; ++tick) {
        const int timerBefore = s.iBrezTimer;
        const bool start = BrezTimerUpdate(s, 1, P, log);
        EXPECT_EQ(log.Tim, timerBefore);
        if (start) starts.push_back(tick);
        const int v = BrezValveDecision(s, 1, P, start, 50.0, log);
        EXPECT_EQ(log.Tim, s.iBrezTimer);  // the value after the update
        EXPECT_DOUBLE_EQ(log.Sum, s.dBrezSum);
        if (tick == 21) {
            EXPECT_DOUBLE_EQ(log.Sum, 550.0);  // 11 outputs of 50 since tick 11
        }
        if (tick == 22) {
            EXPECT_EQ(s.iBrezSet, 5);
            EXPECT_EQ(log.Set, 5);
            EXPECT_DOUBLE_EQ(log.Sum, 50.0);  // the start tick's own output begins the new sum
        }
        if (tick >= 22) valve += v == 100 ? 'O' : 'S';
    }
    EXPECT_EQ(starts, (std::vector<int>{11, 22, 33}));
    EXPECT_EQ(valve.substr(0, 11), "OSOSOSOSOOS");  // the next period holds iBrezSet 5
}

TEST(Brez, RunStartKeepsSumAndSet) {
    BrezState s;
    s.iBrezSet = 3, s.dBrezSum = 42.0, s.iBrezCount = 5;
    BrezRunStart(s, 10);
    EXPECT_EQ(s.iBrezTimer, 10);
    EXPECT_EQ(s.iBrezCount, 0);
    EXPECT_EQ(s.iBrezErr, -4);
    EXPECT_EQ(s.iBrezSet, 3);
    EXPECT_DOUBLE_EQ(s.dBrezSum, 42.0);
}

TEST(Brez, PeriodZeroTimedAsOne) {
    for (int P : {0, 1}) {
        SCOPED_TRACE(P);
        BrezState s;
        BrezRunStart(s, P);
        BrezLog log;
        std::string starts;
        for (int tick = 1; tick <= 6; ++tick) starts += BrezTimerUpdate(s, 1, P, log) ? 'Y' : '-';
        EXPECT_EQ(starts, "-Y-Y-Y");  // every second tick
    }
}

TEST(Brez, ThresholdMode) {
    struct Case {
        double d;
        int valve;
    } const cases[] = {{49.99, 0}, {50.0, 100}, {100.0, 100}, {-5.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        BrezState s;
        s.iBrezTimer = 7;
        s.dBrezSum = 123.0;
        BrezLog log;
        log.Set = 4, log.Klap = 1, log.Tim = 9, log.Sum = 9.0;
        EXPECT_EQ(Tick(s, 0, 10, c.d, log), c.valve);
        EXPECT_EQ(log.Tim, 0);
        EXPECT_DOUBLE_EQ(log.Sum, 0.0);
        EXPECT_EQ(log.Set, 4);  // kept from the latest Bresenham decision
        EXPECT_EQ(log.Klap, 1);
        EXPECT_EQ(s.iBrezTimer, 7);  // the timer runs only in Bresenham mode
        EXPECT_DOUBLE_EQ(s.dBrezSum, 123.0);
    }
}

// Absurd output limits can make the period's sum enormous; the decision stays all open or all
// shut and the arithmetic never overflows.
TEST(Brez, WildSumsSaturate) {
    struct Case {
        double sum;
        int valve;
    } const cases[] = {{1e300, 100}, {5e11, 100}, {-1e300, 0}, {-5e11, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sum);
        BrezState s;
        s.dBrezSum = c.sum;
        s.iBrezTimer = 0;  // the next tick is a period start
        BrezLog log;
        for (int tick = 0; tick < 1000; ++tick) {
            const bool start = BrezTimerUpdate(s, 1, 1000, log);
            if (start) s.dBrezSum = c.sum;
            EXPECT_EQ(BrezValveDecision(s, 1, 1000, start, 0.0, log), c.valve) << tick;
        }
    }
}

}  // namespace
