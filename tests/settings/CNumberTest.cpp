// The fast "%W.Pf" gives printf's text to the byte, ties and extremes included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "settings/CNumber.h"

TEST(CNumber, FixedMatchesPrintf) {
    const double cases[] = {0.0,
                            -0.0,
                            0.625,
                            0.6875,
                            0.75,
                            0.8125,
                            78.6,
                            -200.0,
                            1000.0,
                            1e300,
                            -1e300,
                            5e-324,
                            0.005,
                            0.015,
                            2.675,
                            99.995,
                            -0.004,
                            1234567.891,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (double v : cases) {
        for (int w : {6, 8}) {
            for (int p : {2, 0}) {
                const std::string want = CFormat("%*.*f", w, p, v);
                EXPECT_EQ(CFormatFixed(v, w, p), want) << v << " width " << w << " prec " << p;
            }
        }
    }
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> wide(-5000.0, 5000.0);
    for (int i = 0; i < 20000; ++i) {
        // Values on the hundredths and halfway between them, where rounding decides.
        const double v = i % 2 ? wide(rng) : std::round(wide(rng) * 200.0) / 200.0;
        ASSERT_EQ(CFormatFixed(v, 6, 2), CFormat("%6.2f", v)) << v;
    }
}
