// The fast "%W.Pf" gives printf's text to the byte, ties and extremes included.
#include <gtest/gtest.h>
#include <locale.h>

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
    // Every precision the program uses and more, on what sensors give (sixteenths and
    // thirty-seconds), exact and inexact ties at each precision, values about the size where
    // whole numbers stop being exact, and arbitrary bit patterns.
    std::uniform_int_distribution<std::int64_t> counts(-2000000, 2000000);
    std::uniform_int_distribution<std::uint64_t> bits;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        const int p = i % 8;
        double v;
        switch (i / 8 % 6) {
            case 0:
                v = static_cast<double>(counts(rng)) / 16.0;
                break;
            case 1:
                v = static_cast<double>(counts(rng)) / 32.0;
                break;
            case 2:
                v = (static_cast<double>(counts(rng)) + 0.5) / std::pow(10.0, p);
                break;
            case 3:
                v = std::ldexp(unit(rng) + 1.0, 40 + i % 14) / std::pow(10.0, p);
                break;
            case 4:
                v = std::nextafter(std::round(wide(rng)) + 0.5, i % 16 < 8 ? 0.0 : 1e9);
                break;
            default: {
                const std::uint64_t b = bits(rng);
                std::memcpy(&v, &b, sizeof v);
            }
        }
        ASSERT_EQ(CFormatFixed(v, 8, p), CFormat("%8.*f", p, v)) << v << " prec " << p;
    }
}

TEST(CNumber, IntMatchesPrintf) {
    const long long cases[] = {0,
                               7,
                               -7,
                               42,
                               100,
                               255,
                               999,
                               -100,
                               1000,
                               12345,
                               -99999,
                               2147483647,
                               -2147483648LL,
                               9223372036854775807LL,
                               -9223372036854775807LL - 1};
    for (long long v : cases)
        for (int w : {0, 1, 3, 5})
            EXPECT_EQ(CFormatInt(v, w), CFormat("%*lld", w, v)) << v << " width " << w;
}

// The decimal rule: what a field or a stored text reads as, and whether it is a whole finite
// decimal. Decimal only: no infinities, no NaN, no hexadecimal.
TEST(CNumber, DecimalRule) {
    const double big = HUGE_VAL;
    struct Case {
        const char* text;
        double atof;
        bool finite;  // CAtofFinite
        bool whole;   // CParseDecimal
    } const cases[] = {
        {"78.60", 78.6, true, true},
        {"  -12.5  ", -12.5, true, true},
        {"+.5", 0.5, true, true},
        {"5.", 5.0, true, true},
        {"1e3", 1000.0, true, true},
        {"1E-2", 0.01, true, true},
        {"\t0.004", 0.004, true, true},
        {"12.5x", 12.5, true, false},
        {"1e", 1.0, true, false},  // no exponent digits: the "e" is the rest
        {"1e+", 1.0, true, false},
        {"", 0.0, true, false},
        {"   ", 0.0, true, false},
        {"-", 0.0, true, false},
        {".", 0.0, true, false},
        {"abc", 0.0, true, false},
        {"inf", 0.0, true, false},
        {"-INF", 0.0, true, false},
        {"infinity", 0.0, true, false},
        {"nan", 0.0, true, false},
        {"NaN(123)", 0.0, true, false},
        {"0x70", 0.0, true, false},  // the leading "0" only
        {"0x1p3", 0.0, true, false},
        {"1e999", big, false, false},
        {"-1e999", -big, false, false},
        {"1e-400", 0.0, true, true},  // an underflow keeps its (zero) value
        {"1,5", 1.0, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(CAtof(k.text), k.atof);
        double v = -7.0;
        EXPECT_EQ(CAtofFinite(k.text, v), k.finite);
        EXPECT_EQ(v, k.atof);
        double w = -7.0;
        EXPECT_EQ(CParseDecimal(k.text, w), k.whole);
        EXPECT_EQ(w, k.whole ? k.atof : -7.0);  // untouched when refused
    }
    // The whole text: an embedded NUL is not a blank.
    double w = 0;
    EXPECT_FALSE(CParseDecimal(std::string("1\0", 2), w));
}

// Any decimal reads as the C library's strtod reads it, bit for bit: short and long digit
// strings, signs, exponents, the smallest and largest magnitudes.
TEST(CNumber, DecimalReadsAsStrtod) {
    std::mt19937_64 rng(11);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    const char* const signs[] = {"", "-", "+"};
    for (int i = 0; i < 20000; ++i) {
        std::string text = signs[rng() % 3] + digits(1 + static_cast<int>(rng() % 20));
        if (rng() % 2) text += "." + digits(static_cast<int>(rng() % 20));
        if (rng() % 3 == 0)
            text += "e" + std::string(signs[rng() % 3]) + std::to_string(rng() % 330);
        double want = 0;
        {
            const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
            want = strtod_l(text.c_str(), nullptr, c);
            freelocale(c);
        }
        const double got = CAtof(text);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text << " " << got << " " << want;
    }
    for (const char* text : {"4.9e-324", "2.4703282292062328e-324", "2.2250738585072011e-308",
                             "1.7976931348623157e308", "-0", "-0.0e5", "0.1", "9007199254740993"}) {
        const double want = std::strtod(text, nullptr), got = CAtof(text);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text;
    }
}

// A real field shows "%6.2f" when that reads back exactly, else the shortest exact digits.
TEST(CNumber, ExactRealText) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0.0, "  0.00"},
        {1.0, "  1.00"},
        {78.6, " 78.60"},
        {-200.0, "-200.00"},
        {98.0, " 98.00"},
        {0.004, "0.004"},
        {0.005, "0.005"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-5, "1e-05"},
        {1234.5678, "1234.5678"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(FormatExactReal(k.v, 6), k.text) << k.v;
        EXPECT_EQ(CAtof(FormatExactReal(k.v, 6)), k.v) << k.v;
    }
}
