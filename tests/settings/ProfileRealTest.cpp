#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <limits>

#include "settings/CNumber.h"
#include "settings/ModeParams.h"

namespace {

TEST(ProfileReal, TwoDecimalsWhenExactElseEnoughDigits) {
    struct Case {
        double v;
        const char* text;
    } const cases[] = {
        {-12.5, "  -12.50"},
        {78.6, "   78.60"},
        {-200.0, " -200.00"},
        {98.0, "   98.00"},
        {1000.0, " 1000.00"},
        {0.1, "    0.10"},
        {0.01, "    0.01"},
        {0.0, "    0.00"},
        {1.0, "    1.00"},
        {0.001, "0.001"},
        {0.0625, "0.0625"},
        {0.005, "0.005"},
        {1234567.891, "1234567.891"},
        {1234567.89, "1234567.89"},
        {12345678.0, "12345678.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatProfileReal(c.v), c.text) << c.v;
        EXPECT_EQ(CAtof(FormatProfileReal(c.v)), c.v) << c.v;
    }
}

TEST(ProfileReal, EveryValueReadsBackExactly) {
    const double values[] = {1.0 / 3.0, -2.0 / 7.0, 0.1 + 0.2,           1e-300,           5e-324,
                             DBL_MAX,   -DBL_MAX,   123456789.123456789, 3.14159265358979, -0.0};
    for (double v : values) {
        const std::string text = FormatProfileReal(v);
        EXPECT_EQ(CAtof(text), v) << text;
        EXPECT_EQ(std::signbit(CAtof(text)), std::signbit(v)) << text;
    }
    // Not finite: no decimal number, so the text reads as 0 and never as a value that would
    // switch a cut off.
    EXPECT_EQ(CAtof(FormatProfileReal(std::numeric_limits<double>::infinity())), 0.0);
    EXPECT_EQ(CAtof(FormatProfileReal(std::nan(""))), 0.0);
}

TEST(ProfileReal, IndependentOfUserLocale) {
    // A locale with a decimal comma, when the machine has one.
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(FormatProfileReal(78.6), "   78.60");
    EXPECT_EQ(FormatProfileReal(0.005), "0.005");
    EXPECT_EQ(CAtof("   78.60"), 78.6);
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
