// The paths that keep the column safe, each with a case that fails when the path is broken: the
// over-temperature cuts in every mode that sends power, a failed read, the pressure calibration,
// the retry budget, the regulator resets, and which reading each draw-off mode regulates.
#include <gtest/gtest.h>

#include <cstdlib>

#include "settings/CNumber.h"
#include "tests/controller/ControllerRig.h"

namespace {

using Writes = std::vector<std::pair<int, int>>;

std::int16_t Raw(double degrees) { return static_cast<std::int16_t>(degrees * 16); }

void Proportional(PidData& pid) {
    pid.K_Prop = 1.0;
    pid.K_Int = 0.0;
    pid.K_Dif = 0.0;
}

// The heater in every mode that sends power, with "Макс. Тбака" 90: at the threshold it sends 0,
// a sixteenth of a degree below it sends the regulator's 40 %.
TEST(SafetyPaths, HeaterCutInEveryPoweredMode) {
    const struct {
        int mode;
        const char* param;  // 40 % a sixteenth below the threshold
        double tank;
        int sent;
    } cases[] = {
        {1, "40", 90.0, 0},       {1, "40", 89.9375, 40},       {1, "40", 95.0, 0},
        {2, "3240", 90.0, 0},     {2, "3240", 89.9375, 40},  // pressure: the whole word 3200
        {3, "129.9375", 90.0, 0}, {3, "129.9375", 89.9375, 40},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.mode) + " at " + std::to_string(k.tank));
        ControllerRig r;
        r.box.Temp = TemperatureData{{Raw(20), Raw(20), Raw(k.tank), 0}};
        r.box.Adc = AdcData{{0, 0, 3200, 0}};
        Proportional(r.c->PBak_Pid);
        Proportional(r.c->TBak_Pid);
        r.c->Form.Text[IDC_BAK_TMAX] = "90";
        r.c->Form.Sel[IDC_BAK_MODE] = k.mode;
        r.c->Form.Text[IDC_BAK_PARAM] = k.param;
        r.c->Form.Check[IDC_BAK_ENABLE] = 1;
        r.Start();
        r.Tick();
        EXPECT_EQ(r.ChanWrites(), (Writes{{0, k.sent}}));
        EXPECT_EQ(r.c->PowBak, k.sent);
    }
}

// The valve in modes 1 to 4 against both limits ("Макс. Тдеф" 70, "Макс. Тколонны" 80): the
// parameter opens it (output 60) unless the dephlegmator or the column is at its limit.
TEST(SafetyPaths, ValveCutInEveryModeForBothLimits) {
    const struct {
        const char* where;
        double def, col;
        int sent;
    } temps[] = {
        {"both below", 69.9375, 79.9375, 100}, {"dephlegmator at its limit", 70.0, 75.0, 0},
        {"dephlegmator above", 71.0, 75.0, 0}, {"column at its limit", 60.0, 80.0, 0},
        {"column above", 60.0, 85.0, 0},
    };
    for (int mode = 1; mode <= 4; ++mode) {
        for (const auto& t : temps) {
            SCOPED_TRACE(std::to_string(mode) + ": " + t.where);
            ControllerRig r;
            r.box.Temp = TemperatureData{{Raw(t.def), Raw(t.col), Raw(20), 0}};
            Proportional(r.c->TClapan_Pid);
            const double current = mode == 2 ? t.def : mode == 3 ? t.col : t.col - t.def;
            const double param = mode == 1 ? 60.0 : current + 60.0;
            r.c->Form.Text[IDC_SLIV_TDEFMAX] = "70";
            r.c->Form.Text[IDC_SLIV_TCOLMAX] = "80";
            r.c->Form.Sel[IDC_SLIV_MODE] = mode;
            r.c->Form.Text[IDC_SLIV_PARAM] = CFormat("%.4f", param);
            r.c->Form.Check[IDC_SLIV_ENABLE] = 1;
            r.Start();
            r.Tick();
            EXPECT_EQ(r.ChanWrites(), (Writes{{1, t.sent}}));
            EXPECT_EQ(r.c->PowCol, t.sent);
        }
    }
}

// A tick whose reads fail, any one of the three, with both loops on: nothing regulated, nothing
// sent, no value of the window changed.
TEST(SafetyPaths, FailedReadRegulatesAndShowsNothing) {
    for (int failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(failing);
        ControllerRig r;
        r.box.Temp = TemperatureData{{Raw(50), Raw(60), Raw(70), 0}};
        r.c->Form.Sel[IDC_BAK_MODE] = 3;
        r.c->Form.Text[IDC_BAK_PARAM] = "85";
        r.c->Form.Check[IDC_BAK_ENABLE] = 1;
        r.c->Form.Sel[IDC_SLIV_MODE] = 2;
        r.c->Form.Text[IDC_SLIV_PARAM] = "75";
        r.c->Form.Check[IDC_SLIV_ENABLE] = 1;
        r.Start();
        r.Tick();
        ASSERT_EQ(r.c->NumCycles, 1);
        const MainForm before = r.c->Form;
        const PidData bak = r.c->TBak_Pid, clap = r.c->TClapan_Pid;
        const int powBak = r.c->PowBak, powCol = r.c->PowCol;
        // The next tick's `failing` read gets no answer; the box has moved meanwhile.
        r.box.Temp = TemperatureData{{Raw(20), Raw(20), Raw(20), 0}};
        const std::uint8_t commands[3] = {FrameCodec::kReadPower, FrameCodec::kReadAdc,
                                          FrameCodec::kReadTemperature};
        r.fake->SetResponder([&](const FakeSerialDriver::Bytes& w) {
            if (FrameCodec::HeaderCommand(w[0]) == commands[failing])
                return FakeSerialDriver::Bytes{};
            return r.box.Answer(w);
        });
        const std::size_t mark = r.Mark();
        r.Tick();
        EXPECT_EQ(r.c->NumCycles, 1);
        EXPECT_TRUE(r.ChanWrites(mark).empty());
        EXPECT_EQ(r.c->PowBak, powBak);
        EXPECT_EQ(r.c->PowCol, powCol);
        EXPECT_EQ(r.c->TBak_Pid.Int, bak.Int);
        EXPECT_EQ(r.c->TBak_Pid.OldVal, bak.OldVal);
        EXPECT_EQ(r.c->TClapan_Pid.Int, clap.Int);
        EXPECT_EQ(r.c->TClapan_Pid.OldVal, clap.OldVal);
        for (int id : {IDC_CUR_TDEF, IDC_CUR_TCOL, IDC_CUR_TDIFF, IDC_CUR_PBAK, IDC_CUR_TBAK,
                       IDC_CUR_BAKPOW, IDC_CUR_SLIVPOW, IDC_TEMP0, IDC_TEMP1, IDC_TEMP2, IDC_ADC2,
                       IDC_POWER0, IDC_INFO, IDC_STATUS})
            EXPECT_EQ(r.c->Form.GetText(id), before.GetText(id)) << id;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.c->Form.Lamp[i], before.Lamp[i]);
    }
}

// Shift 100 and multiplier 0.5 on the whole word 3200: 1550 in the log's "PBak" and in what the
// pressure regulator sees.
TEST(SafetyPaths, PressureCalibrationInTheLogAndTheRegulator) {
    ControllerRig r;
    r.box.Adc = AdcData{{0, 0, 3200, 0}};
    r.box.Temp = TemperatureData{{Raw(20), Raw(20), Raw(20), 0}};
    Proportional(r.c->PBak_Pid);
    r.c->Form.Text[IDC_PBAK_SHIFT] = "100";
    r.c->Form.Text[IDC_PBAK_MULT] = "0.5";
    r.c->Form.Sel[IDC_BAK_MODE] = 2;
    r.c->Form.Text[IDC_BAK_PARAM] = "1580";
    r.c->Form.Check[IDC_BAK_ENABLE] = 1;
    r.Start();
    r.Tick();
    EXPECT_EQ(r.c->PBak, 1550.0);
    EXPECT_EQ(r.c->PidBakLog.CuVal, 1550.0);
    EXPECT_EQ(r.ChanWrites(), (Writes{{0, 30}}));
    EXPECT_EQ(LogRecord(0, 1, r.c->TBak, r.c->PBak, 0, 0, 0, 0, {}, {}, {}),
              "1\t 20.00\t1550.00\t  0.00\t  0.00\n");
    // A multiplier too fine for two decimals stays what it is: 0.004 gives 12.4, not 0.
    r.Stop();
    r.c->dAdcPBakMult = 0.004;
    r.c->UpdateData(false);
    r.Start();
    r.Tick();
    EXPECT_DOUBLE_EQ(r.c->PBak, 12.4);
    EXPECT_DOUBLE_EQ(r.c->PidBakLog.CuVal, 12.4);
}

// After "Ошибка связи", switching monitoring off and on restores the retry budget: the cycle
// resumes without "Рестарт".
TEST(SafetyPaths, OffAndOnAfterALinkHaltResumes) {
    ControllerRig r;
    r.box.fault = FaultKind::NoReply;
    r.Start();
    for (int i = 0; i < 3; ++i) r.Tick();
    ASSERT_EQ(r.c->StatusText, "Ошибка связи");
    r.box.fault = FaultKind::None;
    r.Stop();
    r.Start();
    EXPECT_EQ(r.c->iLinkRetries, 3);
    r.Tick();
    EXPECT_EQ(r.c->NumCycles, 1);
    EXPECT_EQ(r.c->StatusText, "NumCycles=0");
}

// Switching a loop on resets its regulator in every regulated mode: the setpoint from the field,
// the integral and the previous delta cleared.
TEST(SafetyPaths, SwitchingALoopOnResetsItsRegulator) {
    const struct {
        bool heater;
        int mode;
    } cases[] = {{true, 2}, {true, 3}, {false, 2}, {false, 3}, {false, 4}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.heater ? "heater " : "draw-off ") + std::to_string(k.mode));
        ControllerRig r;
        PidData& pid = k.heater ? (k.mode == 2 ? r.c->PBak_Pid : r.c->TBak_Pid) : r.c->TClapan_Pid;
        pid.Int = 55.0;
        pid.OldVal = 9.0;
        r.c->Form.Sel[k.heater ? IDC_BAK_MODE : IDC_SLIV_MODE] = k.mode;
        r.c->Form.Text[k.heater ? IDC_BAK_PARAM : IDC_SLIV_PARAM] = "42.5";
        r.c->Form.Check[k.heater ? IDC_BAK_ENABLE : IDC_SLIV_ENABLE] = 1;
        if (k.heater)
            r.c->OnBakEnable();
        else
            r.c->OnSlivEnable();
        EXPECT_EQ(pid.SeVal, 42.5);
        EXPECT_EQ(pid.Int, 0.0);
        EXPECT_EQ(pid.OldVal, 0.0);
    }
}

// Draw-off mode 2 regulates the dephlegmator (55), 3 the column (60), 4 their difference (5):
// with the threshold timing, output 50 or more opens the valve.
// A mode-1 valve opening outside 0..100 (150 as a preset stored it, -5 as typed) is held to
// 0..100 before the valve timing sees it. Threshold timing opens from 50 on; Bresenham timing
// (period 4) sums the held opening tick by tick (the log's Sum after the first tick) and opens
// the valve on that share of the ticks that follow.
TEST(SafetyPaths, ModeOneOpeningIsHeldWithinZeroToHundredForBothTimings) {
    const struct {
        const char* param;
        bool stored;  // loaded from a preset; else typed into the field
        int brezenhem;
        double sum;  // Bresenham: the sum after the first tick, the opening held
        int opens;   // ticks of the 12 on which the valve was opened
    } cases[] = {
        {"150", true, 0, 0, 12},   {"-5", false, 0, 0, 0},   {"100", false, 0, 0, 12},
        {"0", false, 0, 0, 0},     {"50", false, 0, 0, 12},  {"49.99", false, 0, 0, 0},
        {"150", true, 1, 100, 8},  {"-5", false, 1, 0, 0},   {"100.5", false, 1, 100, 8},
        {"100", false, 1, 100, 8}, {"-0.5", false, 1, 0, 0}, {"0", false, 1, 0, 0},
        {"50", false, 1, 50, 5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.param) + (k.stored ? " stored" : " typed") +
                     (k.brezenhem ? ", Bresenham" : ", threshold"));
        ControllerRig r;
        r.box.Temp = TemperatureData{{Raw(60), Raw(70), Raw(20), 0}};
        r.c->Form.Check[IDC_BREZENHEM] = k.brezenhem;
        r.c->Form.Text[IDC_BREZ_PERIOD] = "4";
        r.c->Form.Sel[IDC_SLIV_MODE] = 1;
        r.c->Form.Text[IDC_SLIV_PARAM] = k.stored ? "25" : k.param;
        if (k.stored) {
            ASSERT_TRUE(r.c->UpdateData(true));  // the timing, as the preset keeps it
            ModeParams p = *r.c;
            p.SlivMode = 1;
            p.dSlivParam = std::atof(k.param);
            std::string name;
            ASSERT_TRUE(WriteModeData(r.profile, 3, p, name));
            ASSERT_TRUE(ReadModeData(r.profile, 3, *r.c, name));
            r.c->OnPresetLoaded();
            ASSERT_EQ(r.c->dSlivParam, std::atof(k.param));
        }
        r.c->Form.Check[IDC_SLIV_ENABLE] = 1;
        r.c->OnSlivEnable();
        r.Start();
        int opens = 0;
        for (int tick = 1; tick <= 12; ++tick) {
            const std::size_t mark = r.Mark();
            r.Tick();
            const Writes sent = r.ChanWrites(mark);
            ASSERT_EQ(sent.size(), 1u) << tick;
            EXPECT_TRUE(sent[0].second == 0 || sent[0].second == 100) << sent[0].second;
            opens += sent[0].second == 100;
            if (tick == 1 && k.brezenhem) {
                EXPECT_EQ(r.c->BrezLog.Sum, k.sum);
            }
        }
        EXPECT_EQ(opens, k.opens);
    }
}

TEST(SafetyPaths, EachDrawOffModeRegulatesItsReading) {
    const struct {
        const char* param;
        int mode2, mode3, mode4;
    } cases[] = {
        {"107.5", 100, 0, 100},  // 52.5, 47.5, 102.5
        {"57", 0, 0, 100},       // 2, -3, 52
        {"112", 100, 100, 100},  // 57, 52, 107
        {"104", 0, 0, 100},      // 49, 44, 99
    };
    for (const auto& k : cases) {
        const int want[3] = {k.mode2, k.mode3, k.mode4};
        for (int mode = 2; mode <= 4; ++mode) {
            SCOPED_TRACE(std::string(k.param) + " mode " + std::to_string(mode));
            ControllerRig r;
            r.box.Temp = TemperatureData{{Raw(55), Raw(60), Raw(20), 0}};
            Proportional(r.c->TClapan_Pid);
            r.c->TClapan_Pid.dHLim = 1000;
            r.c->TClapan_Pid.dOutHLim = 1000;
            r.c->Form.Sel[IDC_SLIV_MODE] = mode;
            r.c->Form.Text[IDC_SLIV_PARAM] = k.param;
            r.c->Form.Check[IDC_SLIV_ENABLE] = 1;
            r.Start();
            r.Tick();
            EXPECT_EQ(r.ChanWrites(), (Writes{{1, want[mode - 2]}}));
        }
    }
}

}  // namespace

namespace {

// Switching a loop on whose regulator has its output low limit above its high one is refused: the
// box is cleared, the window names the regulator, and the ticks send that loop nothing. The other
// regulators' limits, and a mode without a regulator, do not matter.
TEST(SafetyPaths, CrossedOutputLimitsRefuseTheLoop) {
    const struct {
        bool heater;
        int mode;
        PidData ModeParams::*pid;
        const char* message;  // "" the loop goes on
    } cases[] = {
        {true, 2, &ModeParams::PBak_Pid,
         "ПИД давления бака: нижний предел выхода 60 выше верхнего 40; регулирование не "
         "включено"},
        {true, 3, &ModeParams::TBak_Pid,
         "ПИД температуры бака: нижний предел выхода 60 выше верхнего 40; регулирование не "
         "включено"},
        {false, 4, &ModeParams::TClapan_Pid,
         "ПИД стабилизации отбора: нижний предел выхода 60 выше верхнего 40; регулирование не "
         "включено"},
        {true, 3, &ModeParams::PBak_Pid, ""},
        {true, 1, &ModeParams::TBak_Pid, ""},
        {false, 1, &ModeParams::TClapan_Pid, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        ControllerRig r;
        r.box.Temp = TemperatureData{{Raw(20), Raw(20), Raw(20), 0}};
        PidData& pid = (*r.c).*k.pid;
        pid.dOutLLim = 60.0;
        pid.dOutHLim = 40.0;
        const int enable = k.heater ? IDC_BAK_ENABLE : IDC_SLIV_ENABLE;
        r.c->Form.Sel[k.heater ? IDC_BAK_MODE : IDC_SLIV_MODE] = k.mode;
        r.c->Form.Text[k.heater ? IDC_BAK_PARAM : IDC_SLIV_PARAM] = "50";
        r.c->Form.Text[IDC_SLIV_TDEFMAX] = "90";
        r.c->Form.Text[IDC_SLIV_TCOLMAX] = "90";
        r.Start();
        r.Tick();
        const std::size_t mark = r.Mark();
        r.c->Form.Check[enable] = 1;
        k.heater ? r.c->OnBakEnable() : r.c->OnSlivEnable();
        r.Tick();
        const bool refused = *k.message != '\0';
        EXPECT_EQ(r.view.messages,
                  refused ? std::vector<std::string>{k.message} : std::vector<std::string>{});
        EXPECT_EQ(r.c->Form.Check[enable], refused ? 0 : 1);
        EXPECT_EQ((k.heater ? r.c->bBakEnable : r.c->bSlivEnable) != 0, !refused);
        EXPECT_EQ(r.ChanWrites(mark).empty(), refused);
    }
}

}  // namespace
