// The run: its listeners in their order, the switch-off that raises and clears the "off" alarm,
// and the auto-tuner under the alarm lifecycle — the one authority that aborts an experiment (a
// red lamp does, because the lifecycle raises its alarm on the same tick), refuses one while an
// alarm is active, and aborts one on every tick an alarm is active.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "program/RunProgram.h"
#include "tests/run/RunRig.h"

namespace {

using Writes = std::vector<std::pair<int, int>>;
using TuneStart = ColumnRun::TuneStart;

std::int16_t Raw(double degrees) { return static_cast<std::int16_t>(std::lround(degrees * 16)); }

class RunTuneTest : public ::testing::Test, public RunRig {
protected:
    // Heater in temperature mode at 60 degC, the tank at `tank`, monitoring running one tick.
    void HeaterAt(double tank) {
        box.Temp = TemperatureData{{Raw(70.0), Raw(75.0), Raw(tank), Raw(20.0)}};
        c->Form.Sel[IDC_BAK_MODE] = 3;
        c->Form.Text[IDC_BAK_PARAM] = "60";
        c->Form.Text[IDC_SLIV_TDEFMAX] = "85";
        c->SetLoop(Loop::Heater, true);
        Start();
        Tick();
    }
    AutoTuneOptions options;
};

TEST_F(RunTuneTest, RelayReplacesTheOutputAndTheCutStillActs) {
    HeaterAt(59.0);
    // The base is the regulator's recent mean output.
    const double base = c->dLoopOutMean[0];
    EXPECT_GT(base, 0.0);
    std::string error;
    ASSERT_TRUE(run->StartTuning(Loop::Heater, options, error, TuneStart::Now)) << error;
    AutoTune& tune = *run->Tuning();
    ASSERT_EQ(c->pRelay, &tune.Tuner());
    std::size_t mark = Mark();
    Tick();  // below the setpoint: base + 20
    EXPECT_EQ(LastChanWrite(mark, 0), static_cast<int>(std::min(100.0, base + 20.0)));
    EXPECT_DOUBLE_EQ(c->PidBakLog.Res, std::min(100.0, base + 20.0));
    box.Temp.Temp[2] = Raw(60.75);
    for (int i = 0; i < 3; ++i) Tick();
    mark = Mark();
    Tick();  // above: base - 20
    EXPECT_EQ(LastChanWrite(mark, 0), static_cast<int>(std::max(0.0, base - 20.0)));
    // The tank at its limit: the relay asks for its high level, the cut sends 0 on that very
    // tick; the alarm the lifecycle raises then ends the experiment.
    c->Form.Text[IDC_BAK_TMAX] = "60.2";
    box.Temp.Temp[2] = Raw(59.25);
    for (int i = 0; i < 3; ++i) Tick();
    ASSERT_TRUE(tune.Running()) << tune.Tuner().AbortReason();
    c->Form.Text[IDC_BAK_TMAX] = "59.0";
    mark = Mark();
    Tick();
    EXPECT_DOUBLE_EQ(c->PidBakLog.Res, std::min(100.0, base + 20.0));
    EXPECT_EQ(LastChanWrite(mark, 0), 0);
    EXPECT_TRUE(tune.Aborted());
    EXPECT_EQ(tune.Tuner().AbortReason(), "alarm: Тбака 59.25 >= 59.00");
}

// Both cuts of the draw-off while the relay replaces its regulator's output, in every mode that
// has a regulator: the dephlegmator at 78 and the column at 80, the relay asking for the valve
// open; each limit at the reading shuts the valve on that tick, a sixteenth above it lets the
// relay's 100 through.
TEST(RunTuneCuts, BothValveCutsActDuringTheExperimentInModesTwoToFour) {
    const struct {
        const char* cut;
        int limitId;
        const char* limit;
        int sent;
    } cases[] = {
        {"dephlegmator at its limit", IDC_SLIV_TDEFMAX, "78", 0},
        {"dephlegmator a sixteenth below", IDC_SLIV_TDEFMAX, "78.0625", 100},
        {"column at its limit", IDC_SLIV_TCOLMAX, "80", 0},
        {"column a sixteenth below", IDC_SLIV_TCOLMAX, "80.0625", 100},
    };
    for (int mode = 2; mode <= 4; ++mode) {
        for (const auto& k : cases) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + k.cut);
            RunRig r;
            r.box.Temp = TemperatureData{{Raw(78.0), Raw(80.0), Raw(90.0), Raw(20.0)}};
            const double value = mode == 2 ? 78.0 : mode == 3 ? 80.0 : 2.0;
            r.c->Form.Sel[IDC_SLIV_MODE] = mode;
            r.c->Form.Text[IDC_SLIV_PARAM] = std::to_string(value + 1.0);  // below: draw more
            r.c->Form.Text[IDC_SLIV_TDEFMAX] = "85";
            r.c->Form.Text[IDC_SLIV_TCOLMAX] = "95";
            r.c->Form.Check[IDC_BREZENHEM] = 0;
            r.c->SetLoop(Loop::DrawOff, true);
            r.Start();
            r.Tick();
            std::string error;
            ASSERT_TRUE(r.run->StartTuning(Loop::DrawOff, AutoTuneOptions{}, error, TuneStart::Now))
                << error;
            const AutoTune& tune = *r.run->Tuning();
            std::size_t mark = r.Mark();
            r.Tick();
            ASSERT_EQ(r.ChanWrites(mark), (Writes{{1, 100}}));
            ASSERT_TRUE(tune.Running());
            r.c->Form.Text[k.limitId] = k.limit;
            mark = r.Mark();
            r.Tick();
            EXPECT_DOUBLE_EQ(r.c->PidClapLog.Res, 100.0);  // the relay's output
            EXPECT_EQ(r.ChanWrites(mark), (Writes{{1, k.sent}}));
            EXPECT_EQ(r.c->PowCol, k.sent);
            EXPECT_EQ(tune.Running(), k.sent == 100);  // the alarm's onset ends the experiment
        }
    }
}

// Every way an experiment is ended keeps the coefficients and hands the loop back with a reset
// regulator at its setpoint.
TEST(RunTuneAbort, EveryAbortKeepsTheCoefficientsAndHandsTheLoopBack) {
    struct Case {
        const char* name;
        std::function<void(RunRig&, AutoTune&)> act;
        const char* reason;
    } cases[] = {
        {"cancel", [](RunRig& r, AutoTune&) { r.run->AbortTuning("cancelled"); }, "cancelled"},
        {"alarm",
         [](RunRig& r, AutoTune&) {
             r.box.Temp.Temp[0] = Raw(86.0);  // the dephlegmator's lamp
             r.Tick();
         },
         "alarm: Тдеф 86.00 >= 85.00"},
        {"band",
         [](RunRig& r, AutoTune&) {
             r.box.Temp.Temp[2] = Raw(62.1);
             r.Tick();
         },
         "the value left the setpoint band"},
        {"timeLimit",
         [](RunRig& r, AutoTune&) {
             for (int i = 0; i < 10; ++i) r.Tick();
         },
         "the time limit"},
        // A halt is the lifecycle's alarm first, raised on the halting tick.
        {"linkHalt",
         [](RunRig& r, AutoTune&) {
             r.box.fault = FaultKind::NoReply;
             for (int i = 0; i < 3; ++i) r.Tick();
         },
         "alarm: Ошибка связи"},
        {"dataHalt",
         [](RunRig& r, AutoTune&) {
             r.c->Form.Text[IDC_BREZ_PERIOD] = "5000";
             r.Tick();
         },
         "alarm: Ошибка данных"},
        {"monitoringOff", [](RunRig& r, AutoTune&) { r.Stop(); }, "monitoring was switched off"},
        {"loopOff",
         [](RunRig& r, AutoTune&) {
             r.c->SetLoop(Loop::Heater, false);
             r.Tick();
         },
         "the loop was switched off"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RunRig r;
        r.box.Temp = TemperatureData{{Raw(70.0), Raw(75.0), Raw(59.0), Raw(20.0)}};
        r.c->Form.Sel[IDC_BAK_MODE] = 3;
        r.c->Form.Text[IDC_BAK_PARAM] = "60";
        r.c->Form.Text[IDC_SLIV_TDEFMAX] = "85";
        r.c->SetLoop(Loop::Heater, true);
        r.Start();
        r.Tick();
        AutoTuneOptions o;
        o.iTimeLimitS = 12;  // 11 ticks
        std::string error;
        ASSERT_TRUE(r.run->StartTuning(Loop::Heater, o, error, TuneStart::Now)) << error;
        AutoTune& tune = *r.run->Tuning();
        int ended = 0;
        tune.OnProgress = [&](const AutoTune& t) { ended += !t.Running(); };
        r.Tick();
        // A running regulator's state that the hand-back must clear.
        r.c->TBak_Pid.Int = 5.0;
        k.act(r, tune);
        EXPECT_TRUE(tune.Aborted());
        EXPECT_EQ(tune.Tuner().AbortReason(), k.reason);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(r.c->pRelay, nullptr);
        EXPECT_DOUBLE_EQ(r.c->TBak_Pid.K_Prop, 10.0);
        EXPECT_DOUBLE_EQ(r.c->TBak_Pid.K_Int, 0.1);
        EXPECT_DOUBLE_EQ(r.c->TBak_Pid.K_Dif, 1000.0);
        EXPECT_DOUBLE_EQ(r.c->TBak_Pid.SeVal, 60.0);
        EXPECT_FALSE(r.run->ApplyTuning());
        // Handed back: reset, or (when the abort came inside a tick's regulation) reset and then
        // stepped once by the regulator on the same tick.
        EXPECT_LT(std::fabs(r.c->TBak_Pid.Int), 1.0);
        tune.OnProgress = nullptr;
    }
}

// While an alarm is active no experiment starts, in either way of starting; and one that runs is
// aborted on the tick an alarm is active again, even without a new onset (the window's alarm,
// gone but not acknowledged, that comes back is the same alarm: no event).
TEST(RunTuneAlarm, AnActiveAlarmRefusesTheStartAndAbortsOnEveryTick) {
    ColumnRunOptions o = RunRig::Quiet();
    o.Alarms.bAutoClear = false;  // the window's: an alarm stays until acknowledged
    RunRig r(o);
    r.box.Temp = TemperatureData{{Raw(70.0), Raw(75.0), Raw(59.0), Raw(20.0)}};
    r.c->Form.Sel[IDC_BAK_MODE] = 3;
    r.c->Form.Text[IDC_BAK_PARAM] = "60";
    r.c->Form.Text[IDC_SLIV_TDEFMAX] = "85";
    r.c->Form.Text[IDC_BAK_TMAX] = "61";
    r.c->SetLoop(Loop::Heater, true);
    r.Start();
    r.box.Temp.Temp[2] = Raw(61.5);  // the tank over its limit, within the relay's band
    r.Tick();
    for (TuneStart how : {TuneStart::Now, TuneStart::Settled}) {
        std::string error;
        EXPECT_FALSE(r.run->StartTuning(Loop::Heater, AutoTuneOptions{}, error, how));
        EXPECT_EQ(error, "alarm: Тбака 61.50 >= 61.00");
        EXPECT_EQ(r.c->pRelay, nullptr);
    }
    // Gone, not acknowledged: shown, no longer active; an experiment may start.
    r.box.Temp.Temp[2] = Raw(59.0);
    for (int i = 0; i < AlarmLifecycle::kGoneTicks; ++i) r.Tick();
    ASSERT_EQ(r.run->Alarms().ShownAlarms().size(), 1u);
    ASSERT_FALSE(r.run->ActiveAlarm());
    std::string error;
    ASSERT_TRUE(r.run->StartTuning(Loop::Heater, AutoTuneOptions{}, error, TuneStart::Now))
        << error;
    const std::size_t events = r.run->Alarms().Events().size();
    r.box.Temp.Temp[2] = Raw(61.5);
    r.Tick();
    EXPECT_EQ(r.run->Alarms().Events().size(), events);  // no onset: the same alarm
    EXPECT_TRUE(r.run->Tuning()->Aborted());
    EXPECT_EQ(r.run->Tuning()->Tuner().AbortReason(), "alarm: Тбака 61.50 >= 61.00");
    EXPECT_EQ(r.c->pRelay, nullptr);
}

// A run program drives both loops: while one runs (or holds) no experiment starts on either
// loop, and its loops keep their regulators.
TEST(RunTuneProgram, ARunningProgramRefusesAnExperiment) {
    RunRig r;
    r.box.Temp = TemperatureData{{Raw(20.0), Raw(20.0), Raw(20.0), Raw(20.0)}};
    r.Start();
    r.Tick();
    std::string error;
    ASSERT_TRUE(r.run->StartProgram(DefaultProgram(), ProgramHooks{}, error)) << error;
    r.Tick();
    for (Loop loop : {Loop::Heater, Loop::DrawOff}) {
        error.clear();
        EXPECT_FALSE(r.run->StartTuning(loop, AutoTuneOptions{}, error, TuneStart::Now));
        EXPECT_EQ(error, "a run program is running");
        EXPECT_EQ(r.c->pRelay, nullptr);
    }
    EXPECT_TRUE(r.run->Program()->Active());
}

// The switch-off: each channel the box did not confirm raises the "off" alarm naming its loop;
// a later switch-off that sees them confirmed clears it.
TEST(RunSwitchOff, UnconfirmedChannelsRaiseTheOffAlarmAndConfirmedOnesClearIt) {
    RunRig r;
    r.c->Form.Sel[IDC_BAK_MODE] = 1;  // heater power in percent
    r.c->Form.Text[IDC_BAK_PARAM] = "60";
    r.c->Form.Sel[IDC_SLIV_MODE] = 1;  // valve opening in percent
    r.c->Form.Text[IDC_SLIV_PARAM] = "100";
    r.c->SetLoop(Loop::Heater, true);
    r.c->SetLoop(Loop::DrawOff, true);
    r.Start();
    r.Tick();
    EXPECT_TRUE(r.run->MayLoopBeOn());
    r.Stop();
    r.box.IgnoreChanWrites[r.c->Virt_SlivClapPowNum] = -1;  // the box does not switch the valve
    SwitchOffOptions o;
    o.iTimeoutMs = 0;
    SwitchOffResult res = r.run->SwitchOff(o);
    ASSERT_EQ(res.Channels.size(), 2u);
    EXPECT_TRUE(res.Channels[0].bConfirmed);
    EXPECT_FALSE(res.Channels[1].bConfirmed);
    auto shown = r.run->Alarms().ShownAlarms();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, AlarmKind::Off);
    EXPECT_NE(shown[0].Onset.Text.find("клапан отбора, канал 1, 100 %"), std::string::npos)
        << shown[0].Onset.Text;
    // The next try confirms it: the alarm clears (nobody acknowledges here).
    r.box.IgnoreChanWrites.clear();
    o.Again = {res.Channels[1]};
    res = r.run->SwitchOff(o);
    EXPECT_TRUE(res.AllConfirmed());
    EXPECT_TRUE(r.run->Alarms().ShownAlarms().empty());
    EXPECT_EQ(r.run->Alarms().Events().back().Event, AlarmEvent::Type::Clear);
    EXPECT_FALSE(r.run->MayLoopBeOn());
}

// A front end's listeners come after the run's own: on the tick of an onset the alarm is already
// raised when they see the record, and they hear the lifecycle's events after its journal.
TEST(RunListeners, TheFrontEndsListenersComeAfterTheRunsOwn) {
    RunRig r;
    struct Watch : TickListener, AlarmListener {
        RunRig* rig = nullptr;
        std::vector<std::size_t> shownAtRecord;
        int events = 0;
        void OnTickRecord(const TickRecord&) override {
            shownAtRecord.push_back(rig->run->Alarms().ShownAlarms().size());
        }
        void OnAlarmEvent(const AlarmEvent&) override { ++events; }
    };
    auto owned = std::make_unique<Watch>();
    owned->rig = &r;
    Watch& w = r.run->Add(std::move(owned));
    r.box.Temp = TemperatureData{{Raw(70.0), Raw(75.0), Raw(59.0), Raw(20.0)}};
    r.c->Form.Text[IDC_BAK_TMAX] = "62";
    r.Start();
    r.Tick();
    r.box.Temp.Temp[2] = Raw(63.0);
    r.Tick();
    ASSERT_GE(w.shownAtRecord.size(), 2u);
    EXPECT_EQ(w.shownAtRecord.back(), 1u);  // raised before the front end saw the record
    EXPECT_EQ(w.events, 1);
}

}  // namespace
