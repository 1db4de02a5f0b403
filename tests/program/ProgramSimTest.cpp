// The run program on the simulated column (virtual clock): a real cooling loss during the body
// is seen by the alarm and ends the program, both channels confirmed off, on the alarm's tick;
// the default program separates the heads and the tails of a cold charge.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "alarms/AlarmLifecycle.h"
#include "bench/ProgramRun.h"
#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "program/ProgramRunner.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"

namespace {

struct QuietView : View {
    void MessageBox(const std::string&) override {}
    void ValidationPrompt(const std::string&, int) override {}
    void ShowPidWindow(bool) override {}
    bool AskSaveFile(const SaveFileRequest&, std::string&) override { return false; }
    void DataLogWriteFailed(const std::string&) override {}
};

struct CoolingAlarm : AlarmListener {
    int iTick = -1;
    void OnAlarmEvent(const AlarmEvent& e) override {
        if (e.Event == AlarmEvent::Type::Alarm && e.Kind == AlarmKind::Cooling && iTick < 0)
            iTick = e.iTickNum;
    }
};

TEST(ProgramOnTheSimulatedColumn, ACoolingLossDuringTheBodyEndsItOnTheAlarmsTick) {
    SimConfig cfg;
    cfg.start = SimStart::Cold;
    cfg.iBaud = 0;
    cfg.iSeed = 4;
    std::string error;
    auto drv = SimSerialDriver::Create(cfg, error, true);
    ASSERT_TRUE(drv) << error;
    SimSerialDriver* sim = drv.get();
    MemoryProfileStore profile;
    RS232 port(profile, std::move(drv));
    port.bSaveDisabled = true;
    Kr52hrd hrd(&port);
    QuietView view;
    Controller c(profile, &hrd, &view);
    double virtS = 0;
    const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1766362281));
    c.ClockNow = [&] {
        return t0 + std::chrono::milliseconds(static_cast<long long>(virtS * 1000));
    };
    AlarmLifecycle alarms;
    CoolingAlarm seen;
    alarms.AddListener(&seen);
    ProgramRunner run(c, &alarms);
    ColumnModel& model = sim->Device().Model();
    RunProgram prog = DefaultProgram();
    prog.Stages[1].dHoldMin = 20;
    prog.Stages[2].dAlcoholPct = 1;
    int endTick = -1;
    run.OnEvent = [&](const ProgramEvent& e) {
        // The dephlegmator's water fails ten minutes into the body.
        if (e.Event == ProgramEvent::Type::StageStarted &&
            prog.Stages[e.iStage].Kind == StageKind::Body) {
            model.MutableParams().dCoolingStepPct = -100;
            model.MutableParams().dCoolingStepAtS = model.TimeS() + 600;
        }
        if (e.Event == ProgramEvent::Type::Ended) endTick = c.iTickNum;
    };
    run.SwitchOff = [&] {
        SwitchOffOptions o;
        o.iTimeoutMs = 5000;
        o.NowMs = [&] { return static_cast<long long>(virtS * 1000); };
        o.Wait = [&](int ms) {
            sim->AdvanceMs(ms);
            virtS += ms / 1000.0;
            return true;
        };
        return SwitchOffAndConfirm(c, o);
    };
    c.AddTickListener(&alarms);
    c.AddTickListener(&run);
    c.SetMonitoring(true);
    ASSERT_TRUE(run.Start(prog, error)) << error;
    while (run.Active() && virtS < 6 * 3600) {
        c.MonitorTick(kMonitorTimerId);
        sim->AdvanceMs(kMonitorPeriodMs);
        virtS += kMonitorPeriodMs / 1000.0;
        run.Step();
    }
    c.RemoveTickListener(&run);
    c.RemoveTickListener(&alarms);
    EXPECT_EQ(run.EndReason(), "cooling-lost");
    EXPECT_EQ(StageKindName(prog.Stages[run.StageIndex()].Kind), std::string("body"));
    ASSERT_GT(seen.iTick, 0);
    EXPECT_EQ(endTick, seen.iTick) << "ended on the alarm's tick";
    ASSERT_EQ(run.SwitchOffDone().Channels.size(), 2u);
    EXPECT_TRUE(run.SwitchOffDone().AllConfirmed());
    // Seen once the top has come up to the column, within minutes of the loss (this column's
    // top takes about nine).
    EXPECT_LT(model.TimeS() - model.Params().dCoolingStepAtS, 900);
}

// A cold 30 L charge at 40 % through the default program within the default cuts (seed 1): the
// heads take the light impurity, the body is strong and holds most of the charge's ethanol and
// little of either impurity, each fraction's volume is the model's, and the run ends completed
// with both channels confirmed off, in about eight simulated hours.
TEST(ProgramOnTheSimulatedColumn, TheDefaultProgramSeparatesTheHeadsAndTheTails) {
    ProgramRunOptions o;
    o.bDefaultCuts = true;
    ProgramSimRun sr(DefaultProgram(), o);
    ASSERT_TRUE(sr.Run());
    ProgramRunner& run = *sr.run;
    EXPECT_TRUE(run.Completed()) << run.EndReason();
    ASSERT_EQ(run.SwitchOffDone().Channels.size(), 2u);
    EXPECT_TRUE(run.SwitchOffDone().AllConfirmed());
    EXPECT_LT(sr.dVirtS, 9 * 3600.0);
    const Impurities& imp = sr.Model().Impurity();
    ASSERT_GE(imp.Receivers().size(), 5u);
    const Receiver& heads = imp.Receivers()[2];
    const Receiver& body = imp.Receivers()[3];
    EXPECT_GE(heads.dLightMl, 0.9 * imp.LightChargeMl());
    EXPECT_LE(body.dLightMl, 0.05 * imp.LightChargeMl());
    EXPECT_LE(body.dHeavyMl, 0.10 * imp.HeavyChargeMl());
    EXPECT_GE(body.dEthanolL, 0.94 * body.dVolumeL);
    const ColumnParams& charge = sr.Model().Params();
    EXPECT_GE(body.dEthanolL, 0.70 * charge.dChargeL * charge.dAbv / 100.0);
    for (int stage = 2; stage <= 4; ++stage) {
        const double model = imp.Receivers()[stage].dVolumeL * 1000.0;
        EXPECT_NEAR(run.StageVolumeMl(stage), model, 0.05 * model) << stage;
    }
}

}  // namespace
