#include <gtest/gtest.h>

#include <string>

#include "settings/ModeParams.h"

namespace {

TEST(ModeNames, TablesAndUnknownModes) {
    EXPECT_STREQ(BakModeNames[0], "Не используется");
    EXPECT_STREQ(BakModeNames[1], "Мощность(%)");
    EXPECT_STREQ(BakModeNames[2], "Давление");
    EXPECT_STREQ(BakModeNames[3], "Темп.Бака");
    EXPECT_STREQ(BakModeEntries[1], "Мощность (ШИМ, % )");
    EXPECT_STREQ(BakModeEntries[3], "Стабилизация температуры");
    EXPECT_STREQ(SlivModeNames[1], "ШИМ(%)");
    EXPECT_STREQ(SlivModeNames[4], "Ткол-Тдеф");
    EXPECT_STREQ(SlivModeEntries[1], "ШИМ (% открытия клапана)");
    EXPECT_STREQ(SlivModeEntries[3], "СтабилизацияТкол");
    EXPECT_STREQ(SlivModeEntries[4], "Стабилизация Ткол-Тдеф");
    for (int m = 0; m < 4; ++m) EXPECT_EQ(BakModeName(m), BakModeNames[m]);
    for (int m = 0; m < 5; ++m) EXPECT_EQ(SlivModeName(m), SlivModeNames[m]);
    for (int m : {-1, 4, 1000, -2147483647 - 1}) EXPECT_STREQ(BakModeName(m), "?") << m;
    for (int m : {-1, 5, 1000, 2147483647}) EXPECT_STREQ(SlivModeName(m), "?") << m;
}

TEST(ParamsSummary, BriefFormFromDefaults) {
    ModeParams p;  // BakMode 0 / 5.0, dBakTMax 98, SlivMode 0 / 7.0, 95, 78.6
    const std::string brief =
        "Bak mode=0;Не используется=  5.00; dBakTMax= 98.00;\n"
        "Sliv mode=0;Не используется=  7.00;dSlivTColMax= 95.00; dSlivTDefMax= 78.60\n";
    for (int level : {-1, 0, 1}) EXPECT_EQ(FormatParamsSummary(p, level), brief) << level;
}

TEST(ParamsSummary, PercentSignKept) {
    ModeParams p;
    p.BakMode = 1;
    p.dBakNagrevParam = 40.0;
    p.SlivMode = 1;
    p.dSlivParam = 30.0;
    EXPECT_EQ(FormatParamsSummary(p, 0),
              "Bak mode=1;Мощность(%)= 40.00; dBakTMax= 98.00;\n"
              "Sliv mode=1;ШИМ(%)= 30.00;dSlivTColMax= 95.00; dSlivTDefMax= 78.60\n");
}

TEST(ParamsSummary, DetailedFormSixLines) {
    ModeParams p;
    p.BakMode = 3;
    p.dBakNagrevParam = 101.5;
    p.SlivMode = 4;
    p.dSlivParam = 2.25;
    p.TBak_Pid.bOutInverse = 1;
    p.TClapan_Pid.dLowLim = -12345.678;
    p.bBrezenhem = 1;
    p.iBrezPeriod = 10;
    const std::string expected =
        "Bak mode=3;Темп.Бака=101.50; dBakTMax= 98.00;\n"
        "Sliv mode=4;Ткол-Тдеф=  2.25;dSlivTColMax= 95.00; dSlivTDefMax= 78.60\n"
        "PBak PID params:K_Prop= 10.00; K_Int=  0.10; K_Dif=1000.00; dHLim=200.00; "
        "dLowLim=-200.00; dOutHLim=100.00; dOutLLim=  0.00; bOutInverse=0\n"
        "TBak PID params:K_Prop= 10.00; K_Int=  0.10; K_Dif=1000.00; dHLim=200.00; "
        "dLowLim=-200.00; dOutHLim=100.00; dOutLLim=  0.00; bOutInverse=1\n"
        // A value "%6.2f" would misstate is printed exactly.
        "TClapan PID params:K_Prop= 10.00; K_Int=  0.01; K_Dif=1000.00; dHLim=200.00; "
        "dLowLim=-12345.678; dOutHLim=100.00; dOutLLim=  0.00; bOutInverse=0\n"
        "Brezenhem params:bBrezenhem=1; iBrezPeriod=10\n";
    EXPECT_EQ(FormatParamsSummary(p, 2), expected);
    EXPECT_EQ(FormatParamsSummary(p, 7), expected);
}

// Where "%6.2f" would print a value as another one (0.0015 as 0.00: no integral term at all), the
// value is printed exactly, without padding; everything "%6.2f" shows exactly is as before.
TEST(ParamsSummary, ValuesTheFixedFormatWouldMisstateArePrintedExactly) {
    ModeParams p;
    p.BakMode = 2;
    p.dBakNagrevParam = 1580.0;
    p.SlivMode = 2;
    p.dSlivParam = 78.45;  // "%6.2f" gives " 78.45", which reads back as 78.45
    p.dSlivTDefMax = 78.625;
    p.PBak_Pid.K_Prop = 0.12;
    p.PBak_Pid.K_Int = 0.0015;
    p.PBak_Pid.K_Dif = 0.0;
    p.TBak_Pid.K_Int = 0.13092542830677137;
    p.TClapan_Pid.K_Int = 0.00005;
    const std::string text = FormatParamsSummary(p, 2);
    EXPECT_EQ(text.substr(0, text.find('\n', text.find("PBak"))),
              "Bak mode=2;Давление=1580.00; dBakTMax= 98.00;\n"
              "Sliv mode=2;Тдефлегм= 78.45;dSlivTColMax= 95.00; dSlivTDefMax=78.625\n"
              "PBak PID params:K_Prop=  0.12; K_Int=0.0015; K_Dif=  0.00; dHLim=200.00; "
              "dLowLim=-200.00; dOutHLim=100.00; dOutLLim=  0.00; bOutInverse=0");
    EXPECT_NE(text.find("TBak PID params:K_Prop= 10.00; K_Int=0.13092542830677137; K_Dif=1000.00;"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("TClapan PID params:K_Prop= 10.00; K_Int=5e-05; "), std::string::npos)
        << text;
}

TEST(ParamsSummary, ModeOutsideTableShownAsQuestionMark) {
    ModeParams p;
    p.BakMode = 9;
    p.SlivMode = -1;
    EXPECT_EQ(FormatParamsSummary(p, 0),
              "Bak mode=9;?=  5.00; dBakTMax= 98.00;\n"
              "Sliv mode=-1;?=  7.00;dSlivTColMax= 95.00; dSlivTDefMax= 78.60\n");
}

}  // namespace
