/*
 * Checks that a trend history keeps each sample's extremes, gaps and order while Query thins it to
 * a number of pixels. Samples go in either directly through Append and Break or as tick records
 * through OnTickRecord, which also stores parameter changes. Query returns one list of points per
 * unbroken stretch, and the tests compare those points with the raw samples read by index. The
 * synthetic signal is a pure function of index and channel, so failures can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "trend/History.h"

namespace {

// The wave and its small ramp stay between 30 and 70.96. A spike of 100 up on even channels or
// down on odd ones therefore always leaves that band, and is the extreme of any bucket it falls in
// alone.
double Ch(std::size_t i, int c) {  // a wavy signal with a rare spike
    double v = 50 + 20 * std::sin(i * 0.01 + c) + (i % 97) * 0.01;
    if (i % 1237 == 611) v += c % 2 ? -100 : 100;
    return v;
}

History Filled(std::size_t n, std::size_t breakEvery = 0) {
    History h;
    for (std::size_t i = 0; i < n; ++i) {
        // Index 0 is excluded so that no break comes before the first sample. With 20000 samples
        // and a break every 3001, breaks fall at 3001, 6002 and so on to 18006, which makes seven
        // stretches.
        if (breakEvery && i && i % breakEvery == 0) h.Break();
        double v[6];
        for (int c = 0; c < 6; ++c) v[c] = Ch(i, c);
        const double read[2] = {Ch(i, kPowBakRead), Ch(i, kPowColRead)};
        h.Append(1000 + i * 1.1, v, read);
    }
    return h;
}

// Starting from the infinities lets a range without samples compare equal on both sides, as
// nothing then changes either value.
struct MinMax {
    double lo = INFINITY, hi = -INFINITY;
};

// The reference answer, found by scanning each raw sample. Range gives half-open indices, so b
// itself is not read.
MinMax Exact(const History& h, int c, double t0, double t1) {
    MinMax m;
    std::size_t a, b;
    h.Range(t0, t1, a, b);
    for (std::size_t i = a; i < b; ++i) {
        m.lo = std::min(m.lo, h.Value(i, c));
        m.hi = std::max(m.hi, h.Value(i, c));
    }
    return m;
}

TEST(History, MinAndMaxOfAnyRangeSurviveDecimationExactly) {
    const History h = Filled(20000, 3001);
    // The fixed seed gives the same sequence of trials on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        const double a = 1000 + std::uniform_real_distribution<>(0, 22000)(rng);
        // Samples end near 22999 while b can reach 45000, so many trials also ask for time past
        // the last sample.
        const double b = a + std::uniform_real_distribution<>(0, 22000)(rng);
        const int pixels = std::uniform_int_distribution<>(1, 2000)(rng);
        const int c = trial % kTrendChannels;
        std::vector<std::vector<TrendPoint>> out;
        h.Query(c, a, b, pixels, out);
        MinMax got;
        std::size_t points = 0;
        // Kept outside the loop over stretches, so time order is checked from one stretch to the
        // next as well.
        double prev = -INFINITY;
        for (const auto& seg : out)
            for (const auto& p : seg) {
                ASSERT_GE(p.t, a);
                ASSERT_LE(p.t, b);
                ASSERT_GE(p.t, prev);  // time order
                prev = p.t;
                got.lo = std::min(got.lo, p.v);
                got.hi = std::max(got.hi, p.v);
                ++points;
            }
        const MinMax want = Exact(h, c, a, b);
        // Compared without tolerance: the points have to be stored samples, and an averaged or
        // interpolated value would fail here.
        ASSERT_EQ(got.lo, want.lo) << a << ".." << b << " at " << pixels;
        ASSERT_EQ(got.hi, want.hi) << a << ".." << b << " at " << pixels;
        // O(pixels): two points a bucket, a few buckets more at each stretch's edges.
        EXPECT_LE(points, 4u * pixels + 80u * out.size());
    }
}

TEST(History, EveryBucketKeepsItsOwnMinimumAndMaximum) {
    // Per pixel column: the points falling into a column hold that column's extremes, so a
    // spike is visible at its own place at any zoom.
    const History h = Filled(78545);
    const double t0 = h.FirstTime(), t1 = h.LastTime();
    for (int pixels : {1500, 300}) {
        std::vector<std::vector<TrendPoint>> out;
        h.Query(kTBak, t0, t1, pixels, out);
        ASSERT_EQ(out.size(), 1u);
        const auto& pts = out[0];
        EXPECT_LE(pts.size(), 2u * pixels + 80);
        // The spikes are all there.
        for (std::size_t i = 611; i < h.Size(); i += 1237) {
            const bool found = std::any_of(pts.begin(), pts.end(), [&](const TrendPoint& p) {
                return p.t == h.Time(i) && p.v == h.Value(i, kTBak);
            });
            ASSERT_TRUE(found) << "spike at " << i << " lost at " << pixels << " px";
        }
    }
}

TEST(History, NarrowRangeGivesTheRawSamples) {
    const History h = Filled(5000);
    std::vector<std::vector<TrendPoint>> out;
    h.Query(kTCol, h.Time(100), h.Time(199), 1500, out);
    ASSERT_EQ(out.size(), 1u);
    // Both end times are included, so indices 100 to 199 give 100 points. That is far fewer than
    // the 1500 pixels, so nothing may be thinned.
    ASSERT_EQ(out[0].size(), 100u);
    for (std::size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(out[0][i].t, h.Time(100 + i));
        EXPECT_EQ(out[0][i].v, h.Value(100 + i, kTCol));
    }
}

TickRecord Rec(TickRecord::Kind kind, int sec, double tbak = 50) {
    TickRecord r;
    r.kind = kind;
    r.Time = std::chrono::system_clock::time_point(std::chrono::seconds(sec));
    r.TBak = tbak;
    r.TDef = 70;
    r.TCol = 75.5;
    r.bMonitoring = true;
    return r;
}

TEST(History, HaltsAndFailedTicksAreGapsNeverLinesAcross) {
    History h;
    for (int s = 0; s < 10; ++s) h.OnTickRecord(Rec(TickRecord::Kind::Tick, s));
    h.OnTickRecord(Rec(TickRecord::Kind::Failed, 10));  // one failed tick
    for (int s = 11; s < 20; ++s) h.OnTickRecord(Rec(TickRecord::Kind::Tick, s));
    auto halt = Rec(TickRecord::Kind::Status, 20);
    halt.bLinkHalt = true;
    h.OnTickRecord(halt);
    for (int s = 100; s < 110; ++s) h.OnTickRecord(Rec(TickRecord::Kind::Tick, s));
    auto off = Rec(TickRecord::Kind::Status, 110);
    off.bMonitoring = false;
    h.OnTickRecord(off);
    for (int s = 200; s < 205; ++s) h.OnTickRecord(Rec(TickRecord::Kind::Tick, s));
    // Only successful ticks become samples: 10 + 9 + 10 + 5 = 34. The failed tick, the link halt
    // and the monitoring stop add none, but each ends a stretch, which makes four.
    EXPECT_EQ(h.Size(), 34u);
    EXPECT_EQ(h.Stretches(), 4u);
    EXPECT_EQ(h.Value(0, kTDiff), 5.5);
    // Even a single pixel for the whole range must not merge stretches, since a merged one would
    // draw a line across a gap.
    for (int pixels : {1, 10, 1000}) {
        std::vector<std::vector<TrendPoint>> out;
        h.Query(kTBak, 0, 300, pixels, out);
        ASSERT_EQ(out.size(), 4u) << pixels;
        // No stretch's points reach into a gap.
        const double bounds[4][2] = {{0, 9}, {11, 19}, {100, 109}, {200, 204}};
        for (int s = 0; s < 4; ++s)
            for (const auto& p : out[s]) {
                EXPECT_GE(p.t, bounds[s][0]);
                EXPECT_LE(p.t, bounds[s][1]);
            }
    }
}

TEST(History, ParametersAndLampsAreKeptAsChanges) {
    History h;
    auto r = Rec(TickRecord::Kind::Tick, 0);
    r.dBakTMax = 98;
    r.LampTBak = 0;
    h.OnTickRecord(r);
    r.Time += std::chrono::seconds(1);
    h.OnTickRecord(r);  // nothing changed
    r.Time += std::chrono::seconds(1);
    r.LampTBak = 1;
    h.OnTickRecord(r);
    // The first tick stores an entry, the repeat at second 1 stores none, and the lamp at second 2
    // stores another. Each entry holds the full set, so the unchanged limit of 98 is in the second
    // one too.
    ASSERT_EQ(h.Params().size(), 2u);
    EXPECT_EQ(h.Params()[1].t, 2);
    EXPECT_EQ(h.Params()[1].LampTBak, 1);
    EXPECT_EQ(h.Params()[1].dBakTMax, 98);
    // The setpoint in force is a parameter too: a change when the regulator starts or stops
    // stepping, or steps with another setpoint; none while it does not step, whatever its value.
    r.bBakPidStep = true;
    r.dBakSeVal = 61;
    r.PowBakRead = 70;
    for (int i = 0; i < 3; ++i) {
        r.Time += std::chrono::seconds(1);
        h.OnTickRecord(r);
    }
    r.bBakPidStep = false;
    // The first pass switches stepping off and gives the fourth entry. The second changes only the
    // setpoint, to 0, while nothing steps, and must give none.
    for (double seval : {61.0, 0.0}) {
        r.dBakSeVal = seval;
        r.Time += std::chrono::seconds(1);
        h.OnTickRecord(r);
    }
    ASSERT_EQ(h.Params().size(), 4u);
    EXPECT_TRUE(h.Params()[2].bBakPidStep);
    EXPECT_EQ(h.Params()[2].dBakSeVal, 61);
    EXPECT_FALSE(h.Params()[3].bBakPidStep);
    // The power the box reported, beside the commanded one.
    EXPECT_EQ(h.Value(h.Size() - 1, kPowBakRead), 70);
    EXPECT_EQ(h.Value(h.Size() - 1, kPowBak), r.PowBak);
}

TEST(History, AClockSteppingBackKeepsTimeInOrder) {
    History h;
    const double v[6] = {1, 2, 3, 4, 5, 6};
    h.Append(100, v);
    h.Append(50, v);
    // The earlier time is raised to the last one stored and the sample is kept, so the query below
    // returns two points with the same time.
    EXPECT_EQ(h.Time(1), 100);
    std::vector<std::vector<TrendPoint>> out;
    h.Query(kPowCol, 0, 200, 10, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 2u);
}

TEST(History, AbsentChannelsGiveNoPoints) {
    History h = Filled(100);
    // Samples for this channel are already stored, so the flag alone has to hide them. The query
    // then gives no stretch at all, not an empty one, and other channels are unaffected.
    h.SetPresent(kPowBak, false);
    std::vector<std::vector<TrendPoint>> out;
    h.Query(kPowBak, 0, 1e9, 100, out);
    EXPECT_TRUE(out.empty());
    h.Query(kTBak, 0, 1e9, 100, out);
    EXPECT_FALSE(out.empty());
}

}  // namespace
