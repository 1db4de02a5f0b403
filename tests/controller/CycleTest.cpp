// The monitoring cycle and both loops against the scripted KR7052, through the real port and
// protocol objects.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/controller/ControllerRig.h"

namespace {

using Writes = std::vector<std::pair<int, int>>;

// Converts degrees to the box's units of 1/16 degree. The cast truncates, so a value that is no
// multiple of 0.0625 is changed: 78.5 gives 1256 and reads back exactly, while 78.6 gives 1257 and
// reads back as 78.5625.
std::int16_t Raw(double degrees) { return static_cast<std::int16_t>(degrees * 16); }

// The fixture is itself a rig, so a test body uses c, box, fake and view directly. Tests that loop
// over cases build a separate ControllerRig per case instead, to start from a fresh state; SetUp
// does not reach those, so they script their own readings.
class CycleTest : public ::testing::Test, public ControllerRig {
protected:
    // With the default selections, temperature 0 is the dephlegmator, 1 the column and 2 the tank,
    // and ADC word 2 is the tank pressure. The values differ from one another, so a mixed-up index
    // shows in an assertion, and the three temperatures lie below the lamp limits.
    void SetUp() override {
        box.Temp = TemperatureData{{Raw(60.0), Raw(70.0), Raw(80.0), Raw(20.0)}};
        box.Adc = AdcData{{100, 200, 3200, 400}};
        box.Power = PowerData{{11, 22, 33, 44}, 55, 66};
    }
    // Lamp values are 0 below the limit, 1 at or above it and -1 while no cycle is running.
    bool Lamps(int tank, int def, int col) const {
        return c->Form.Lamp[0] == tank && c->Form.Lamp[1] == def && c->Form.Lamp[2] == col;
    }
};

// A box that never answers, or a port that cannot be opened: two ticks keep "Запуск...", the
// third halts the cycle; nothing is sent until "Рестарт".
TEST_F(CycleTest, LinkDownHaltsAfterThreeTicksUntilRestart) {
    // Variant 0 opens the port but gets no reply; variant 1 fails to open it. The controller must
    // react to both in the same way.
    for (int variant = 0; variant < 2; ++variant) {
        ControllerRig r;
        if (variant == 0)
            r.box.fault = FaultKind::NoReply;
        else
            r.fake->bFailOpen = true;
        r.Start();
        EXPECT_EQ(r.c->StatusText, "Запуск...");
        r.Tick();
        EXPECT_EQ(r.c->Form.GetText(IDC_STATUS), "Запуск...");
        r.Tick();
        EXPECT_EQ(r.c->Form.GetText(IDC_STATUS), "Запуск...");
        // The budget of 3 loses one per failed tick, so after two ticks 1 is left and the third
        // tick brings it to the halt value 0.
        EXPECT_EQ(r.c->iLinkRetries, 1);
        r.Tick();
        EXPECT_EQ(r.c->Form.GetText(IDC_STATUS), "Ошибка связи") << variant;
        EXPECT_EQ(r.c->iLinkRetries, 0);
        EXPECT_TRUE(r.c->Form.Lamp[0] == -1 && r.c->Form.Lamp[1] == -1 && r.c->Form.Lamp[2] == -1);
        const std::size_t writes = r.fake->Writes.size();
        const int opens = r.fake->OpenCount;
        // The total of 9 holds just for the silent box, where requests do go out: 3 reads times 3
        // ticks.
        if (variant == 0) {
            EXPECT_EQ(writes, 9u);  // three reads per failed tick
        }
        // A halted cycle neither writes, reopens the port nor counts ticks, so the write count,
        // the open count and iTickNum stay where the third tick left them.
        for (int i = 0; i < 5; ++i) r.Tick();
        EXPECT_EQ(r.fake->Writes.size(), writes);
        EXPECT_EQ(r.fake->OpenCount, opens);
        EXPECT_EQ(r.c->iTickNum, 3);
        EXPECT_EQ(r.c->NumCycles, 0);

        // The link is repaired before the restart; the restart refills the budget to 3, and the
        // tick after it does the reading and sets the lamps.
        r.box.fault = FaultKind::None;
        r.fake->bFailOpen = false;
        r.c->OnRestart();
        EXPECT_EQ(r.c->Form.GetText(IDC_STATUS), "Запуск...");
        EXPECT_EQ(r.c->iLinkRetries, 3);
        r.Tick();
        EXPECT_EQ(r.c->Form.GetText(IDC_STATUS), "NumCycles=0");
        EXPECT_EQ(r.c->iTickNum, 4);  // the restart keeps counting
        EXPECT_TRUE(r.c->Form.Lamp[0] == 0 && r.c->Form.Lamp[1] == 0 && r.c->Form.Lamp[2] == 0);
    }
}

TEST_F(CycleTest, RestartWhileOffDoesNothing) {
    // A retry count of 0 looks like a halted link. The restart must leave it alone because
    // monitoring is off, and must not report a changed field either.
    c->iLinkRetries = 0;
    view.changed.clear();
    c->OnRestart();
    EXPECT_EQ(c->StatusText, "Отключен");
    EXPECT_EQ(c->iLinkRetries, 0);
    EXPECT_TRUE(view.changed.empty());
    Tick();
    EXPECT_TRUE(box.Requests.empty());
}

// Follows one good tick from the request order through the conversion to the shown text, then
// checks how the two counters advance on a second tick.
TEST_F(CycleTest, GoodCycleReadsConvertsAndShows) {
    Start();
    EXPECT_EQ(view.pidWindow, std::vector<bool>{true});
    EXPECT_FALSE(c->Form.IsEnabled(IDC_POWER0));
    Tick();
    ASSERT_EQ(box.Requests.size(), 3u);  // power, ADC, temperatures, nothing else
    EXPECT_EQ(FrameCodec::HeaderCommand(box.Requests[0][0]), FrameCodec::kReadPower);
    EXPECT_EQ(FrameCodec::HeaderCommand(box.Requests[1][0]), FrameCodec::kReadAdc);
    EXPECT_EQ(FrameCodec::HeaderCommand(box.Requests[2][0]), FrameCodec::kReadTemperature);
    EXPECT_EQ(c->Form.GetText(IDC_STATUS), "NumCycles=0");
    EXPECT_DOUBLE_EQ(c->TBak, 80.0);
    EXPECT_DOUBLE_EQ(c->TDef, 60.0);
    EXPECT_DOUBLE_EQ(c->TCol, 70.0);
    EXPECT_DOUBLE_EQ(c->PBak, 3200.0);                   // the whole word
    // The field shows the word divided by 32, so 3200 gives 100.00, while PBak keeps 3200 for the
    // regulator.
    EXPECT_EQ(c->Form.GetText(IDC_CUR_PBAK), "100.00");  // the shifted word
    EXPECT_EQ(c->Form.GetText(IDC_POWER2), "33");
    EXPECT_EQ(c->Form.GetText(IDC_BACKLIGHT), "66");
    EXPECT_EQ(c->Form.GetText(IDC_CUR_SLIVPOW), " 22");
    EXPECT_TRUE(Lamps(0, 0, 0));
    Tick();
    // The status text carries the number of cycles finished before this one, so after two good
    // ticks it says 1 while NumCycles is already 2.
    EXPECT_EQ(c->Form.GetText(IDC_STATUS), "NumCycles=1");
    EXPECT_EQ(c->NumCycles, 2);
    EXPECT_EQ(c->iTickNum, 2);
    // Another timer's events are not ticks.
    c->MonitorTick(kMonitorTimerId + 1);
    EXPECT_EQ(c->iTickNum, 2);
}

// The limits are inclusive. The first case sits exactly on 98, 78.5 and 95; the second lies one
// step of 1/16 degree lower and must stay at 0; the third has a cool dephlegmator between two hot
// points, to show that the lamps are judged separately.
TEST_F(CycleTest, LampsTurnRedAtTheirThresholds) {
    struct Case {
        double tank, def, col;
        int lamps[3];
    } cases[] = {
        {98.0, 78.5, 95.0, {1, 1, 1}},
        {97.9375, 78.4375, 94.9375, {0, 0, 0}},
        {120.0, 20.0, 95.0, {1, 0, 1}},
    };
    for (const auto& k : cases) {
        ControllerRig r;
        r.box.Temp = TemperatureData{{Raw(k.def), Raw(k.col), Raw(k.tank), 0}};
        // The limit is typed as 78.5 because that value has an exact 1/16 image, which a test of
        // equality needs.
        r.c->Form.Text[IDC_SLIV_TDEFMAX] = "78.5";
        r.Start();
        r.Tick();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.c->Form.Lamp[i], k.lamps[i]) << k.tank << " " << i;
    }
}

// The heater runs in power mode at 40 first, so that a stop has something it could switch off. The
// write count taken before Stop proves that no zero is sent, and the box's own power byte confirms
// it.
TEST_F(CycleTest, StopTurnsTheLampsYellowAndSendsNothing) {
    c->Form.Sel[IDC_BAK_MODE] = 1;
    c->Form.Text[IDC_BAK_PARAM] = "40";
    c->Form.Check[IDC_BAK_ENABLE] = 1;
    Start();
    Tick();
    EXPECT_EQ(ChanWrites(), (Writes{{0, 40}}));
    EXPECT_TRUE(Lamps(0, 0, 0));
    const std::size_t writes = fake->Writes.size();
    Stop();
    EXPECT_EQ(fake->Writes.size(), writes);
    EXPECT_EQ(c->Form.GetText(IDC_STATUS), "Остановлен");
    EXPECT_TRUE(Lamps(-1, -1, -1));
    EXPECT_EQ(view.pidWindow, (std::vector<bool>{true, false}));
    EXPECT_TRUE(c->Form.IsEnabled(IDC_POWER0));
    EXPECT_EQ(box.Power.Power[0], 40);  // the heater keeps its last power
    Tick();
    EXPECT_EQ(fake->Writes.size(), writes);
}

// The device reports a byte above 100: the next tick's validated transfer refuses the field.
TEST_F(CycleTest, DevicePowerAbove100HaltsTheNextTick) {
    // Reading and showing do not check the range, so 101 reaches the form in the first tick and
    // that cycle still counts as good. The form is checked when the second tick takes it over,
    // before a request is sent.
    box.Power.Power[2] = 101;
    Start();
    Tick();
    EXPECT_EQ(c->Form.GetText(IDC_POWER2), "101");
    EXPECT_EQ(c->Form.GetText(IDC_STATUS), "NumCycles=0");
    const std::size_t mark = Mark();
    Tick();
    ASSERT_EQ(view.prompts.size(), 1u);
    EXPECT_EQ(
        view.prompts[0],
        std::make_pair(std::string("Please enter an integer between 0 and 100."), int(IDC_POWER2)));
    EXPECT_EQ(c->Form.GetText(IDC_STATUS), "Ошибка данных");
    // A data error halts through the same counter as a dead link: with 0 retries left, the
    // following ticks return without reading.
    EXPECT_EQ(c->iLinkRetries, 0);
    Tick();
    EXPECT_EQ(Mark(), mark);  // halted: nothing read
}

// Start copies the typed period into the state and the timer without a range check, so 5000 gets
// through. The first tick's checked transfer, with its range 0 to 1000, then refuses it before the
// box is asked for anything. That tick is still counted in iTickNum.
TEST_F(CycleTest, PeriodTypedBeforeStartHaltsTheFirstTick) {
    c->Form.Text[IDC_BREZ_PERIOD] = "5000";
    Start();
    EXPECT_EQ(c->iBrezPeriod, 5000);
    EXPECT_EQ(c->iBrezTimer, 5000);
    Tick();
    ASSERT_EQ(view.prompts.size(), 1u);
    EXPECT_EQ(view.prompts[0].first, "Please enter an integer between 0 and 1000.");
    EXPECT_EQ(view.prompts[0].second, IDC_BREZ_PERIOD);
    EXPECT_EQ(c->Form.GetText(IDC_STATUS), "Ошибка данных");
    EXPECT_TRUE(box.Requests.empty());
    EXPECT_EQ(c->iTickNum, 1);
}

TEST_F(CycleTest, OneFailedReadTakesOneRetry) {
    int adcReads = 0;
    fake->SetResponder([&](const FakeSerialDriver::Bytes& w) {
        // The counter goes up on ADC reads alone, because the header test comes first in the
        // condition. The second ADC read, which falls in the second tick, gets an empty reply;
        // other requests go to the scripted box.
        if (FrameCodec::HeaderCommand(w[0]) == FrameCodec::kReadAdc && ++adcReads == 2)
            return FakeSerialDriver::Bytes{};
        return box.Answer(w);
    });
    Start();
    Tick();
    EXPECT_EQ(c->iLinkRetries, 3);
    Tick();
    EXPECT_EQ(c->iLinkRetries, 2);
    EXPECT_EQ(c->Form.GetText(IDC_STATUS), "NumCycles=0");  // a failed cycle shows nothing
    EXPECT_EQ(fake->Writes.size(), 6u);  // all three reads, also after the failed one
    Tick();
    // One good cycle restores the full budget, so failures lead to a halt only when they follow
    // each other. iTickNum counts the failed tick, NumCycles does not: 3 against 2.
    EXPECT_EQ(c->iLinkRetries, 3);
    EXPECT_EQ(c->Form.GetText(IDC_STATUS), "NumCycles=1");
    EXPECT_EQ(c->iTickNum, 3);
    EXPECT_EQ(c->NumCycles, 2);
}

TEST_F(CycleTest, StartResetsTheRegulatorsOfTheSelectedModes) {
    // Nonzero integrals mark the three regulators, so a reset shows as 0 and a regulator left
    // alone keeps its own number.
    c->PBak_Pid.Int = 50.0;
    c->TBak_Pid.Int = 40.0;
    c->TClapan_Pid.Int = 30.0;
    c->Form.Sel[IDC_BAK_MODE] = 2;
    c->Form.Text[IDC_BAK_PARAM] = "123.5";
    c->Form.Sel[IDC_SLIV_MODE] = 1;
    Start();
    // The reset depends on the selected mode and not on the enable box: the heater loop is off
    // here, yet mode 2 loads 123.5 into PBak_Pid. Draw-off mode 1 uses no regulator, so
    // TClapan_Pid keeps 30.
    EXPECT_EQ(c->bBakEnable, 0);
    EXPECT_DOUBLE_EQ(c->PBak_Pid.SeVal, 123.5);
    EXPECT_DOUBLE_EQ(c->PBak_Pid.Int, 0.0);
    EXPECT_DOUBLE_EQ(c->TBak_Pid.Int, 40.0);
    EXPECT_DOUBLE_EQ(c->TClapan_Pid.Int, 30.0);
    Stop();
    // Heater mode 3 moves the reset to TBak_Pid, and draw-off mode 4 brings in TClapan_Pid with
    // the setpoint 2.5.
    c->Form.Sel[IDC_BAK_MODE] = 3;
    c->Form.Sel[IDC_SLIV_MODE] = 4;
    c->Form.Text[IDC_SLIV_PARAM] = "2.5";
    Start();
    EXPECT_DOUBLE_EQ(c->TBak_Pid.Int, 0.0);
    EXPECT_DOUBLE_EQ(c->TClapan_Pid.SeVal, 2.5);
    EXPECT_DOUBLE_EQ(c->TClapan_Pid.Int, 0.0);
}

// One regulated tick of the heater: what is sent and what PowBak says.
struct HeaterCase {
    const char* name;
    int mode;
    const char* param;
    double tank;
    double outHigh, outLow;  // output limits of the regulator
    int channel;             // heater channel selection
    // The expected writes and the expected PowBak are separate fields because they can differ:
    // with a channel outside the list, PowBak holds the command but nothing is sent.
    Writes sent;
    int powBak;
};

// The output is truncated, not rounded: 149.9 - 50 = 99.9 is sent as 99. At a tank temperature of
// 98 the cut wins, although the regulator would still give 51.9. The wide regulator limits let 190
// - 50 = 140 and 40 - 50 = -10 through, so the hold to 0..100 must come from the command step
// after it.
TEST_F(CycleTest, HeaterCommands) {
    // Proportional only, K_Prop 1: the output is setpoint minus tank temperature.
    const HeaterCase cases[] = {
        {"output 99.9", 3, "149.9", 50.0, 100, 0, 0, {{0, 99}}, 99},
        {"cut at equality", 3, "149.9", 98.0, 100, 0, 0, {{0, 0}}, 0},
        {"output above 100 held", 3, "190", 50.0, 150, 0, 2, {{2, 100}}, 100},
        {"output below 0 held", 3, "40", 50.0, 100, -50, 0, {{0, 0}}, 0},
        {"power mode", 1, "7.9", 50.0, 100, 0, 3, {{3, 7}}, 7},
        {"power mode above 100", 1, "150", 50.0, 100, 0, 0, {{0, 100}}, 100},
        {"power mode cut", 1, "40", 98.5, 100, 0, 0, {{0, 0}}, 0},
        {"mode 0", 0, "40", 50.0, 100, 0, 0, {}, 0},
        {"mode outside the list", 9, "40", 50.0, 100, 0, 0, {}, 0},
        {"channel outside the list", 1, "40", 50.0, 100, 0, 4, {}, 40},
    };
    for (const auto& k : cases) {
        ControllerRig r;
        r.box.Temp = TemperatureData{{Raw(20), Raw(20), Raw(k.tank), 0}};
        r.c->TBak_Pid.K_Prop = 1.0;
        r.c->TBak_Pid.K_Int = 0.0;
        r.c->TBak_Pid.K_Dif = 0.0;
        r.c->TBak_Pid.dOutHLim = k.outHigh;
        r.c->TBak_Pid.dOutLLim = k.outLow;
        r.c->Form.Sel[IDC_BAK_MODE] = k.mode;
        r.c->Form.Text[IDC_BAK_PARAM] = k.param;
        r.c->Form.Check[IDC_BAK_ENABLE] = 1;
        r.c->Form.Sel[IDC_PBAK_POWNUM] = k.channel;
        // The value 77 is no expected result, so a 0 afterwards proves that the tick assigned it.
        // In power mode the logged regulator result must be cleared, since no regulator runs.
        r.c->PowBak = 77;
        r.c->PidBakLog.Res = 77;
        r.Start();
        r.Tick();
        EXPECT_EQ(r.ChanWrites(), k.sent) << k.name;
        EXPECT_EQ(r.c->PowBak, k.powBak) << k.name;
        if (k.mode == 1) {
            EXPECT_EQ(r.c->PidBakLog.Res, 0.0) << k.name;
        }
    }
}

// Which regulator a mode uses has one answer: the regulator a tick steps is the one the
// coefficient dialog edits and the tuner takes over, in every mode of both loops.
TEST_F(CycleTest, TheRegulatorATickStepsIsTheOneItsModeUses) {
    // Pairs of loop and mode: heater modes 0 to 3, draw-off modes 0 to 4. A new mode needs an
    // entry here, or its regulator goes unchecked.
    const std::pair<bool, int> cases[] = {{true, 0},  {true, 1},  {true, 2},  {true, 3}, {false, 0},
                                          {false, 1}, {false, 2}, {false, 3}, {false, 4}};
    for (const auto& [heater, mode] : cases) {
        SCOPED_TRACE(std::string(heater ? "heater mode " : "draw-off mode ") +
                     std::to_string(mode));
        ControllerRig r;
        r.box.Temp = TemperatureData{{Raw(60.0), Raw(70.0), Raw(80.0), Raw(20.0)}};
        r.box.Adc = AdcData{{100, 200, 3200, 400}};
        r.c->Form.Sel[heater ? IDC_BAK_MODE : IDC_SLIV_MODE] = mode;
        // The setpoint 50 differs from each value the modes can regulate here (3200, 80, 60, 70
        // and the difference 10), so the regulator in use has an error to work on and its state
        // moves.
        r.c->Form.Text[heater ? IDC_BAK_PARAM : IDC_SLIV_PARAM] = "50";
        r.c->Form.Check[heater ? IDC_BAK_ENABLE : IDC_SLIV_ENABLE] = 1;
        r.Start();
        PidData* const all[3] = {&r.c->PBak_Pid, &r.c->TBak_Pid, &r.c->TClapan_Pid};
        // The copies are taken after Start, because Start resets the selected regulator and that
        // change would otherwise pass for a step.
        const PidData before[3] = {*all[0], *all[1], *all[2]};
        r.Tick();
        ASSERT_EQ(r.c->NumCycles, 1);
        // Stays null when no regulator moved, which is the right answer for modes 0 and 1; the
        // pointer comparisons below then expect null from the lookup functions too.
        const PidData* stepped = nullptr;
        for (int i = 0; i < 3; ++i)
            if (all[i]->OldVal != before[i].OldVal || all[i]->Int != before[i].Int) {
                EXPECT_EQ(stepped, nullptr) << "two regulators stepped";
                stepped = all[i];
            }
        const TuneLoop loop = heater ? TuneLoop::Heater : TuneLoop::DrawOff;
        EXPECT_EQ(stepped, r.c->LoopPid(loop));
        std::string title;
        // The dialog's lookup takes a string for a title; just the returned pointer matters here.
        EXPECT_EQ(stepped, heater ? r.c->PidBakTarget(title) : r.c->PidClapTarget(title));
        EXPECT_EQ(stepped != nullptr, mode >= 2);
    }
}

// With a gain of 1 and no integral or differential part, the printed output is 87.5 - 50 = 37.50.
// The other two numbers are the selected tank sensor and heater channel.
TEST_F(CycleTest, TemperatureModeWritesTheInformationField) {
    box.Temp = TemperatureData{{Raw(20), Raw(20), Raw(50), 0}};
    c->TBak_Pid.K_Prop = 1.0;
    c->TBak_Pid.K_Int = 0.0;
    c->TBak_Pid.K_Dif = 0.0;
    c->Form.Sel[IDC_BAK_MODE] = 3;
    c->Form.Text[IDC_BAK_PARAM] = "87.5";
    c->Form.Check[IDC_BAK_ENABLE] = 1;
    Start();
    // Clears what Start reported, so that finding IDC_INFO afterwards means the tick itself
    // announced the change.
    view.changed.clear();
    Tick();
    EXPECT_EQ(c->InfoText, "d= 37.50 Virt_TBak_Num=2 VirtPBak_PowNum=0");
    EXPECT_EQ(c->Form.GetText(IDC_INFO), c->InfoText);
    EXPECT_NE(std::find(view.changed.begin(), view.changed.end(), IDC_INFO), view.changed.end());
    EXPECT_DOUBLE_EQ(c->PidBakLog.CuVal, 50.0);
    // Pressure mode regulates the whole word and leaves the field alone.
    c->Form.Sel[IDC_BAK_MODE] = 2;
    // The restart takes in the new mode and resets its regulator. The old text staying in the
    // field is expected, since pressure mode does not write it.
    Stop();
    Start();
    Tick();
    EXPECT_EQ(c->Form.GetText(IDC_INFO), "d= 37.50 Virt_TBak_Num=2 VirtPBak_PowNum=0");
    EXPECT_DOUBLE_EQ(c->PidBakLog.CuVal, 3200.0);
}

// One regulated tick of the draw-off with threshold timing.
struct ValveCase {
    // Names the case in failure output, as the loop runs through the table without separate tests.
    const char* name;
    int mode;
    const char* param;
    double def, col;
    int channel;
    Writes sent;
    int powCol;
};

// Without the timed mode the valve is fully open or shut, with the threshold at 50: 105 - 55 =
// 50.0 opens, 104.9 - 55 = 49.9 shuts. Mode 2 regulates the dephlegmator and mode 3 the column,
// hence 110 - 60 = 50. Both limit cases have an output of at least 50 (128.6 - 78.5 = 50.1 and 105
// - 55 = 50), so the 0 they expect comes from the temperature limit and not from the regulator.
TEST_F(CycleTest, ValveCommands) {
    const ValveCase cases[] = {
        {"output 50.0 opens", 2, "105", 55.0, 60.0, 1, {{1, 100}}, 100},
        {"output 49.9 shuts", 2, "104.9", 55.0, 60.0, 1, {{1, 0}}, 0},
        {"column mode", 3, "110", 20.0, 60.0, 1, {{1, 100}}, 100},
        {"dephlegmator at its limit", 2, "128.6", 78.5, 60.0, 1, {{1, 0}}, 0},
        {"column at its limit", 2, "105", 55.0, 95.0, 1, {{1, 0}}, 0},
        {"opening mode 60 %", 1, "60", 55.0, 60.0, 5, {{5, 100}}, 100},
        {"opening mode 40 %", 1, "40", 55.0, 60.0, 4, {{4, 0}}, 0},
        {"mode 0", 0, "60", 55.0, 60.0, 1, {}, 0},
        {"channel outside the list", 1, "60", 55.0, 60.0, -1, {}, 100},
    };
    for (const auto& k : cases) {
        ControllerRig r;
        r.box.Temp = TemperatureData{{Raw(k.def), Raw(k.col), Raw(20), 0}};
        r.c->TClapan_Pid.K_Prop = 1.0;
        r.c->TClapan_Pid.K_Int = 0.0;
        r.c->TClapan_Pid.K_Dif = 0.0;
        r.c->Form.Sel[IDC_SLIV_MODE] = k.mode;
        r.c->Form.Text[IDC_SLIV_PARAM] = k.param;
        r.c->Form.Check[IDC_SLIV_ENABLE] = 1;
        r.c->Form.Sel[IDC_SLIV_POWNUM] = k.channel;
        r.c->Form.Text[IDC_SLIV_TDEFMAX] = "78.5";  // 78.6 has no image in 1/16 degree
        r.Start();
        r.Tick();
        EXPECT_EQ(r.ChanWrites(), k.sent) << k.name;
        EXPECT_EQ(r.c->PowCol, k.powCol) << k.name;
        if (k.mode == 1) {
            // The opening mode compares the typed percentage with the threshold directly, so the
            // regulator result in the log stays 0 even when the valve opens.
            EXPECT_EQ(r.c->PidClapLog.Res, 0.0) << k.name;
        }
    }
}

TEST_F(CycleTest, DifferenceModeSubtractsTheRawReadingsFirst) {
    // Raw units: 1000 - 880 = 120, which is 7.5 degrees of column above dephlegmator. With the
    // setpoint 5, the logged error is setpoint minus value, 5 - 7.5 = -2.5.
    box.Temp = TemperatureData{{880, 1000, Raw(20), 0}};
    c->Form.Sel[IDC_SLIV_MODE] = 4;
    c->Form.Text[IDC_SLIV_PARAM] = "5";
    c->Form.Check[IDC_SLIV_ENABLE] = 1;
    Start();
    Tick();
    EXPECT_DOUBLE_EQ(c->PidClapLog.CuVal, 7.5);
    EXPECT_DOUBLE_EQ(c->PidClapLog.Delta, -2.5);
}

// Lists without a selection (a damaged profile, an editable list): the tick reads nothing past
// its tables and sends nothing to a channel it cannot name.
TEST_F(CycleTest, IndicesOutsideTheirTablesAreSafeInATick) {
    // The value -1 is what a list without a selection yields. It is set for the sensor, pressure,
    // output channel and log level lists together, so a single tick passes through all of these
    // lookups.
    for (int id : {IDC_TDEF_NUM, IDC_TCOL_NUM, IDC_TBAK_NUM, IDC_PBAK_ADCNUM, IDC_PBAK_POWNUM,
                   IDC_SLIV_POWNUM, IDC_OUT_TYPE})
        c->Form.Sel[id] = -1;
    c->Form.Sel[IDC_BAK_MODE] = 1;
    c->Form.Text[IDC_BAK_PARAM] = "50";
    c->Form.Check[IDC_BAK_ENABLE] = 1;
    c->Form.Sel[IDC_SLIV_MODE] = 1;
    c->Form.Text[IDC_SLIV_PARAM] = "80";
    c->Form.Check[IDC_SLIV_ENABLE] = 1;
    Start();
    Tick();
    Tick();
    EXPECT_EQ(c->NumCycles, 2);
    // A reading whose index is outside its table counts as 0. That is below the temperature
    // limits, so neither loop is cut and the commands are still worked out: 50 for the heater, and
    // 100 for the valve because 80 reaches the threshold.
    EXPECT_DOUBLE_EQ(c->TBak, 0.0);
    EXPECT_DOUBLE_EQ(c->PBak, 0.0);
    EXPECT_DOUBLE_EQ(c->TDef, 0.0);
    EXPECT_TRUE(ChanWrites().empty());
    EXPECT_EQ(c->PowBak, 50);
    EXPECT_EQ(c->PowCol, 100);
    EXPECT_EQ(c->Form.GetText(IDC_CUR_TCOL), "  0.00");
}

// Draw-off mode 0 with the box still ticked: only the timer runs; nothing is sent and the
// valve command and the log values keep what they held.
TEST_F(CycleTest, DrawOffModeZeroRunsOnlyTheTimer) {
    // Marks the state with nonzero values, so that a stray write by the tick shows. The members of
    // BrezLog are Set, Klap, Tim and Sum, in that order; Tim is the one expected to change.
    c->PowCol = 100;
    c->PidClapLog.Res = 42.0;
    c->BrezLog = BrezLog{3, 1, 4, 5.0};
    c->dBrezSum = 77.0;
    c->Form.Sel[IDC_SLIV_MODE] = 0;
    c->Form.Check[IDC_SLIV_ENABLE] = 1;
    c->Form.Check[IDC_BREZENHEM] = 1;
    c->Form.Text[IDC_BREZ_PERIOD] = "2";
    Start();
    // Start loads the timer with the period, so the first tick logs 2. With a period of 2 the
    // sequence repeats after three ticks, because the 0 has a tick of its own.
    const int tim[] = {2, 1, 0, 2};  // the timer reloads on the tick that finds it at 0
    for (int t : tim) {
        Tick();
        EXPECT_EQ(c->BrezLog.Tim, t);
    }
    EXPECT_EQ(c->bSlivEnable, 1);
    EXPECT_EQ(c->PowCol, 100);
    EXPECT_EQ(c->PidClapLog.Res, 42.0);
    EXPECT_EQ(c->BrezLog.Set, 3);
    EXPECT_EQ(c->BrezLog.Klap, 1);
    EXPECT_EQ(c->BrezLog.Sum, 5.0);
    EXPECT_EQ(c->dBrezSum, 77.0);  // a period start in mode 0 leaves the sum alone
    EXPECT_EQ(c->iBrezSet, 0);
    EXPECT_TRUE(ChanWrites().empty());
}

// The start locks the setting controls; every tick's transfer re-enables the parameter field
// and enable box of a mode that is not 0. A setpoint typed there reaches the state on the next
// tick and the regulator only at its next reset.
TEST_F(CycleTest, TicksReenableTheParameterFieldsOfActiveModes) {
    c->Form.Sel[IDC_BAK_MODE] = 2;
    Start();
    // The 5.0 is the parameter's default, as the test types nothing before Start. It differs from
    // the 3.5 typed later, which is how the last two assertions tell the state from the regulator.
    EXPECT_DOUBLE_EQ(c->PBak_Pid.SeVal, 5.0);
    for (int id : {IDC_BAK_PARAM, IDC_SLIV_PARAM, IDC_BAK_MODE})
        EXPECT_FALSE(c->Form.IsEnabled(id));
    Tick();
    EXPECT_TRUE(c->Form.IsEnabled(IDC_BAK_PARAM));
    EXPECT_TRUE(c->Form.IsEnabled(IDC_BAK_ENABLE));
    // The draw-off is left in mode 0, so the tick must not open its fields. The mode list and the
    // manual power fields stay locked for both loops while monitoring runs.
    EXPECT_FALSE(c->Form.IsEnabled(IDC_SLIV_PARAM));
    EXPECT_FALSE(c->Form.IsEnabled(IDC_SLIV_ENABLE));
    EXPECT_FALSE(c->Form.IsEnabled(IDC_BAK_MODE));
    EXPECT_FALSE(c->Form.IsEnabled(IDC_POWER0));
    c->Form.Text[IDC_BAK_PARAM] = "3.5";
    Tick();
    EXPECT_DOUBLE_EQ(c->dBakNagrevParam, 3.5);
    EXPECT_DOUBLE_EQ(c->PBak_Pid.SeVal, 5.0);
}

TEST_F(CycleTest, DisabledLoopsClearTheirLogValues) {
    // Starts from nonzero values, as if the loops had just been running. With both enable boxes
    // clear, one tick must bring the commands and log values to 0 without sending anything.
    c->PowBak = 5;
    c->PowCol = 100;
    c->PidBakLog.Res = 1;
    c->PidClapLog.Res = 2;
    c->BrezLog = BrezLog{3, 1, 4, 5.0};
    Start();
    Tick();
    EXPECT_EQ(c->PowBak, 0);
    EXPECT_EQ(c->PowCol, 0);
    EXPECT_EQ(c->PidBakLog.Res, 0.0);
    EXPECT_EQ(c->PidClapLog.Res, 0.0);
    EXPECT_EQ(c->BrezLog.Set, 0);
    EXPECT_EQ(c->BrezLog.Klap, 1);  // keeps what it last held
    EXPECT_EQ(c->BrezLog.Tim, 0);
    EXPECT_EQ(c->BrezLog.Sum, 0.0);
    EXPECT_TRUE(ChanWrites().empty());
}

TEST_F(CycleTest, SwitchingALoopOffSendsZeroAtOnce) {
    c->Form.Sel[IDC_PBAK_POWNUM] = 2;
    c->Form.Sel[IDC_SLIV_POWNUM] = 5;
    // The enable boxes are unticked in a fresh form, so these calls act as switching off. The zero
    // goes to the selected channel right away, without a tick and without monitoring.
    c->OnBakEnable();
    c->OnSlivEnable();
    EXPECT_EQ(ChanWrites(), (Writes{{2, 0}, {5, 0}}));
    // Switching on sends nothing and resets the regulator of the mode.
    c->TClapan_Pid.Int = 9.0;
    c->Form.Sel[IDC_SLIV_MODE] = 3;
    c->Form.Text[IDC_SLIV_PARAM] = "66.5";
    c->Form.Check[IDC_SLIV_ENABLE] = 1;
    // The mark is set after the two zero writes; an unchanged count then shows that switching on
    // talks to the box in no way, reads included.
    const std::size_t mark = Mark();
    c->OnSlivEnable();
    EXPECT_EQ(Mark(), mark);
    EXPECT_DOUBLE_EQ(c->TClapan_Pid.SeVal, 66.5);
    EXPECT_DOUBLE_EQ(c->TClapan_Pid.Int, 0.0);
}

// The handlers are called in the order a user would cause them: mode first, then the enable box.
// Until the mode goes back to 0, nothing may reach the box.
TEST_F(CycleTest, ModeChangeToZeroSwitchesItsLoopOff) {
    c->Form.Sel[IDC_BAK_MODE] = 1;
    c->OnBakModeChange();
    c->Form.Check[IDC_BAK_ENABLE] = 1;
    c->OnBakEnable();
    c->Form.Sel[IDC_SLIV_MODE] = 2;
    c->OnSlivModeChange();
    c->Form.Check[IDC_SLIV_ENABLE] = 1;
    c->OnSlivEnable();
    EXPECT_TRUE(ChanWrites().empty());

    c->Form.Sel[IDC_BAK_MODE] = 0;
    c->OnBakModeChange();
    EXPECT_EQ(c->bBakEnable, 0);
    EXPECT_EQ(c->Form.GetCheck(IDC_BAK_ENABLE), 0);
    EXPECT_FALSE(c->Form.IsEnabled(IDC_BAK_ENABLE));
    c->Form.Sel[IDC_SLIV_MODE] = 0;
    c->OnSlivModeChange();
    EXPECT_EQ(c->bSlivEnable, 0);
    EXPECT_EQ(c->Form.GetCheck(IDC_SLIV_ENABLE), 0);
    // The zeros go to the default channels, 0 for the heater and 1 for the draw-off. Mode 0
    // therefore has the same effect on the box as unticking the enable box.
    EXPECT_EQ(ChanWrites(), (Writes{{0, 0}, {1, 0}}));
    // Another change with the loop off sends nothing more.
    c->Form.Sel[IDC_SLIV_MODE] = 3;
    c->OnSlivModeChange();
    EXPECT_EQ(ChanWrites().size(), 2u);
}

// Covers the manual reads and writes with monitoring off. The buttons use the same conversions as
// the cycle: ADC word 3200 is shown as 100 and raw 1280 as 80.00.
TEST_F(CycleTest, DeviceButtons) {
    c->OnPowerRead();
    c->OnAdcRead();
    c->OnTempRead();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(c->Form.GetText(IDC_POWER3), "44");
    EXPECT_EQ(c->Form.GetText(IDC_ADC2), "100");
    EXPECT_EQ(c->Form.GetText(IDC_TEMP2), " 80.00");

    c->Form.Text[IDC_POWER0] = "5";
    c->OnPowerWrite();
    EXPECT_EQ(box.Power.Power[0], 5);
    // An invalid field: the prompt, and nothing sent.
    c->Form.Text[IDC_POWER0] = "9";
    c->Form.Text[IDC_BACKLIGHT] = "101";
    const std::size_t mark = Mark();
    c->OnPowerWrite();
    c->OnEepromWrite();
    EXPECT_EQ(Mark(), mark);
    EXPECT_EQ(view.prompts.size(), 2u);
    c->Form.Text[IDC_BACKLIGHT] = "77";
    c->Form.Text[IDC_CONTRAST] = "88";
    c->OnEepromWrite();
    // The contrast goes to EEPROM address 1 and the backlight to address 2; other addresses must
    // stay untouched.
    EXPECT_EQ(box.Eeprom, (std::map<int, std::uint8_t>{{1, 88}, {2, 77}}));
    EXPECT_TRUE(view.messages.empty());
}

// A stop clicked inside the validation prompt of a tick is done when that tick has ended; a
// tick let in by the prompt does nothing.
TEST_F(CycleTest, StopDuringATickCompletesWhenTheTickEnds) {
    Start();
    Tick();
    // The value 300 is outside 0 to 100, so the next tick opens the prompt in the middle of its
    // transfer. The callback below then runs inside that tick.
    c->Form.Text[IDC_POWER0] = "300";
    std::size_t requestsInPrompt = 0;
    view.onPrompt = [&] {
        Tick();  // nested
        // Still 3, the requests of the first tick: the nested tick returned without reading, and
        // iTickNum does not count it either.
        requestsInPrompt = Mark();
        c->Form.Check[IDC_MONITOR] = 0;
        c->OnMonitorSwitch();
        // The stop is merely noted here. Carrying it out at once would change the state under the
        // tick that is still running, so the status and bMonitoring must not have moved yet.
        EXPECT_TRUE(c->StopPending());
        EXPECT_NE(c->StatusText, "Остановлен");
        EXPECT_EQ(c->bMonitoring, 1);
    };
    Tick();
    EXPECT_EQ(requestsInPrompt, 3u);
    EXPECT_EQ(c->iTickNum, 2);
    EXPECT_FALSE(c->StopPending());
    EXPECT_EQ(c->bMonitoring, 0);
    // The pending stop is carried out after the tick's own error handling, so the final text is
    // that of the stop and not the data error.
    EXPECT_EQ(c->Form.GetText(IDC_STATUS), "Остановлен");
    EXPECT_TRUE(Lamps(-1, -1, -1));
    EXPECT_TRUE(c->Form.IsEnabled(IDC_POWER0));
}

}  // namespace
