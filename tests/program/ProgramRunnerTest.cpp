// The run program on the scripted box: the stages in order with their end conditions, the
// body's start-stop, the drawn volume, what ends it and what holds it, the bumpless change.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "alarms/AlarmLifecycle.h"
#include "program/ProgramRunner.h"
#include "tests/controller/ControllerRig.h"

namespace {

constexpr int kHeater = 0, kValve = 1;  // the default channels

struct ProgramRig : ControllerRig {
    std::chrono::system_clock::time_point t{std::chrono::seconds(1766362281)};
    AlarmLifecycle alarms;
    ProgramRunner run{*c, &alarms};
    std::vector<std::string> lines;

    ProgramRig() {
        c->ClockNow = [this] { return t; };
        c->AddTickListener(&alarms);
        c->AddTickListener(&run);
        run.OnEvent = [this](const ProgramEvent& e) { lines.push_back(FormatProgramEvent(e)); };
        run.SwitchOff = [this] {
            SwitchOffOptions o;
            o.iTimeoutMs = 0;
            return SwitchOffAndConfirm(*c, o);
        };
        Temps(20, 20, 20);
        Start();
    }
    ~ProgramRig() {
        c->RemoveTickListener(&run);
        c->RemoveTickListener(&alarms);
    }
    void Temps(double tdef, double tcol, double tbak) {
        box.Temp.Temp[0] = static_cast<std::int16_t>(tdef * 16);
        box.Temp.Temp[1] = static_cast<std::int16_t>(tcol * 16);
        box.Temp.Temp[2] = static_cast<std::int16_t>(tbak * 16);
    }
    // One tick of the monitor: the cycle, then the program's step.
    void Step() {
        t += std::chrono::milliseconds(kMonitorPeriodMs);
        Tick();
        run.Step();
    }
    void Steps(int n) {
        for (int i = 0; i < n && run.Active(); ++i) Step();
    }
    std::string StageName() const {
        return StageKindName(run.Program().Stages[run.StageIndex()].Kind);
    }
    int Power(int ch) const { return box.Power.Power[ch]; }
};

// Short stages with round figures: the valve draws 60 mL/min, 1.1 mL per open tick.
RunProgram Quick() {
    RunProgram p;
    p.Name = "quick";
    p.dValveMlMin = 60.0;
    p.dChargeAlcoholMl = 1000.0;
    p.dHoldMaxMin = 1.0;
    p.dSmoothS = 0.0;  // the scripted column has no noise
    p.iBrezPeriod = 1;
    ProgramStage heat;
    heat.Kind = StageKind::HeatUp;
    heat.dHeater = 80;
    heat.dRiseK = 2.0;
    heat.dMaxMin = 10;
    ProgramStage stab;
    stab.Kind = StageKind::Stabilise;
    stab.dHeater = 50;
    stab.dBandK = 0.2;
    stab.dHoldMin = 0.5;
    stab.dMaxMin = 10;
    ProgramStage heads = stab;
    heads.Kind = StageKind::Heads;
    heads.dValve = 100;
    heads.dAlcoholPct = 1.1;  // 11 mL: ten open ticks
    ProgramStage body = stab;
    body.Kind = StageKind::Body;
    body.dValve = 100;
    body.dDeltaK = 0.3;
    body.dHoldMin = 0.2;
    body.dRefRiseK = 1.0;
    body.dTankEndC = 92;
    ProgramStage tails = stab;
    tails.Kind = StageKind::Tails;
    tails.dValve = 100;
    tails.dVolumeMl = 5.5;  // five open ticks
    ProgramStage end;
    end.Kind = StageKind::End;
    p.Stages = {heat, stab, heads, body, tails, end};
    return p;
}

// Brings a rig through heat-up, stabilisation (reference 78.5) and heads into the body.
void ToBody(ProgramRig& r, const RunProgram& p = Quick()) {
    std::string error;
    ASSERT_TRUE(r.run.Start(p, error)) << error;
    r.Steps(3);
    ASSERT_EQ(r.StageName(), "heat-up");
    r.Temps(78.0, 78.5, 88);
    r.Steps(2);
    ASSERT_EQ(r.StageName(), "stabilisation");
    r.Steps(40);
    ASSERT_EQ(r.StageName(), "heads");
    EXPECT_DOUBLE_EQ(r.run.ReferenceC(), 78.5);
    r.Steps(12);
    ASSERT_EQ(r.StageName(), "body");
}

TEST(ProgramRunner, RunsItsStagesToTheEndWithTheVolumesAndTheChannelsConfirmedOff) {
    ProgramRig r;
    ToBody(r);
    EXPECT_EQ(r.run.StageOpenTicks(2), 10);
    EXPECT_NEAR(r.run.StageVolumeMl(2), 11.0, 1e-9);
    // Body: open while the column is within delta of the reference.
    r.Steps(5);
    EXPECT_EQ(r.Power(kValve), 100);
    EXPECT_TRUE(r.run.Valve());
    // Above it: closed until the column has held again; the held value is the new reference.
    r.Temps(78.0, 78.9, 89);
    r.Steps(1);
    EXPECT_FALSE(r.run.Valve());
    EXPECT_EQ(r.Power(kValve), 0);
    EXPECT_EQ(r.run.Stops(), 1);
    r.Steps(5);
    EXPECT_FALSE(r.run.Valve());
    r.Steps(10);
    EXPECT_TRUE(r.run.Valve()) << "held at 78.9 for 12 s: a new reference";
    EXPECT_NEAR(r.run.ReferenceC(), 78.9, 0.07);
    r.Steps(3);
    EXPECT_EQ(r.Power(kValve), 100);
    // The tank's end temperature ends the body; the tails draw their volume; the end.
    r.Temps(78.0, 79.0, 92.5);
    r.Steps(1);
    ASSERT_EQ(r.StageName(), "tails");
    r.Steps(8);
    ASSERT_EQ(r.run.GetState(), ProgramRunner::State::Ended);
    EXPECT_EQ(r.run.EndReason(), "completed");
    EXPECT_TRUE(r.run.Completed());
    EXPECT_EQ(r.Power(kHeater), 0);
    EXPECT_EQ(r.Power(kValve), 0);
    EXPECT_FALSE(r.c->bBakEnable);
    EXPECT_FALSE(r.c->bSlivEnable);
    EXPECT_EQ(r.run.StageOpenTicks(4), 5);
    ASSERT_GE(r.lines.size(), 11u);
    EXPECT_EQ(r.lines[0], "PROGRAM STAGE heat-up started start volume=0.0 mL");
    EXPECT_EQ(r.lines[1], "PROGRAM STAGE heat-up ended rise volume=0.0 mL");
    EXPECT_EQ(r.lines[5], "PROGRAM STAGE heads ended volume volume=11.0 mL");
    EXPECT_EQ(r.lines[7], "PROGRAM STAGE body ended tank-temperature volume=" +
                              std::string(r.lines[7].substr(r.lines[7].find('=') + 1)));
    EXPECT_EQ(r.lines.back().rfind("PROGRAM END completed heads=11.0 mL body=", 0), 0u)
        << r.lines.back();
    EXPECT_NE(r.lines.back().find("tails=5.5 mL"), std::string::npos);
    EXPECT_NE(r.lines.back().find("channels=confirmed"), std::string::npos);
    // Once ended, nothing resumes it, and the ticks go on without it.
    std::string error;
    EXPECT_FALSE(r.run.Resume(error));
    r.Steps(3);
    r.Tick();
    EXPECT_EQ(r.Power(kHeater), 0);
}

// The tank this far above the latest reference ends the body or the tails: a reference taken
// higher after a stop (the air pressure rose) moves the end with it.
TEST(ProgramRunner, TheTanksRiseOverTheReferenceEndsTheBodyOrTheTails) {
    struct Case {
        const char* what;
        int stage;          // 3 body, 4 tails
        bool newReference;  // a stop in the body, held again 0.4 K higher
        double below, at;   // tank temperatures just under the end and at it
        const char* next;
    };
    const Case cases[] = {
        {"body", 3, false, 88.375, 88.5, "tails"},
        {"body after a higher reference", 3, true, 88.75, 88.875, "tails"},
        {"tails", 4, false, 88.375, 88.5, "end"},
    };
    for (const Case& k : cases) {
        ProgramRig r;
        RunProgram p = Quick();
        p.Stages[3].dTankEndC = 0;
        p.Stages[4].dVolumeMl = 0;
        p.Stages[k.stage].dTankRiseK = 10;
        ToBody(r, p);
        if (k.newReference) {
            r.Temps(78.0, 78.9, 85);
            r.Steps(20);
            ASSERT_TRUE(r.run.Valve()) << k.what;
            ASSERT_NEAR(r.run.ReferenceC(), 78.875, 0.01) << k.what;
        }
        if (k.stage == 4) {
            r.run.Skip();
            ASSERT_EQ(r.StageName(), "tails") << k.what;
        }
        const std::string stage = r.StageName();
        r.Temps(78.0, r.run.ReferenceC(), k.below);
        r.Steps(5);
        EXPECT_EQ(r.StageName(), stage) << k.what;
        r.Temps(78.0, r.run.ReferenceC(), k.at);
        r.Steps(1);
        if (std::string(k.next) == "end") {
            EXPECT_TRUE(r.run.Completed()) << k.what;
        } else {
            EXPECT_EQ(r.StageName(), k.next) << k.what;
        }
        EXPECT_NE(r.lines.back().find(std::string(k.next) == "end" ? "PROGRAM END completed"
                                                                   : "tails started next"),
                  std::string::npos)
            << k.what;
        bool tankRise = false;
        for (const auto& l : r.lines)
            tankRise = tankRise || l.find("ended tank-rise") != std::string::npos;
        EXPECT_TRUE(tankRise) << k.what;
    }
}

TEST(ProgramRunner, TheHeaterAtPowerBeforeTheFirstRiseThenInTheStagesMode) {
    ProgramRig r;
    std::string error;
    ASSERT_TRUE(r.run.Start(Quick(), error)) << error;
    r.Steps(2);
    EXPECT_EQ(r.c->BakMode, 1);
    EXPECT_EQ(r.Power(kHeater), 80);
    EXPECT_EQ(r.Power(kValve), 0);
    r.Temps(78.0, 78.5, 88);
    r.Steps(2);
    EXPECT_EQ(r.Power(kHeater), 50);
}

// A loop switched from a power to a regulator while monitoring runs keeps its output: the
// regulator's first step gives the power the loop had.
TEST(ProgramRunner, ModeChangeToARegulatorIsBumpless) {
    ProgramRig r;
    r.Temps(78, 78.5, 60);
    ASSERT_TRUE(SetLoopRegulation(*r.c, Loop::Heater, 1, 70));
    r.Step();
    EXPECT_EQ(r.Power(kHeater), 70);
    ASSERT_TRUE(SetLoopRegulation(*r.c, Loop::Heater, 3, 65));  // tank temperature 65
    EXPECT_EQ(r.c->BakMode, 3);
    EXPECT_DOUBLE_EQ(r.c->TBak_Pid.SeVal, 65);
    r.Step();
    EXPECT_EQ(r.Power(kHeater), 70);
    // The same regulator at a new setpoint: no bump either.
    ASSERT_TRUE(SetLoopRegulation(*r.c, Loop::Heater, 3, 61));
    const int before = r.c->PowBak;
    r.Step();
    EXPECT_NEAR(r.c->PowBak, before, 1);
}

// Lost cooling ends the program on the tick it is seen: both channels off and confirmed before
// the next tick.
TEST(ProgramRunner, CoolingLostEndsItWithBothChannelsConfirmedOffWithinOneTick) {
    ProgramRig r;
    ToBody(r);
    r.Steps(2);
    ASSERT_EQ(r.Power(kValve), 100);
    ASSERT_EQ(r.Power(kHeater), 50);
    r.Temps(78.5, 78.5, 89);  // the top at the column's temperature
    r.Step();
    EXPECT_EQ(r.run.GetState(), ProgramRunner::State::Ended);
    EXPECT_EQ(r.run.EndReason(), "cooling-lost");
    EXPECT_TRUE(r.run.EndedByFault());
    EXPECT_FALSE(r.run.Completed());
    EXPECT_EQ(r.Power(kHeater), 0);
    EXPECT_EQ(r.Power(kValve), 0);
    ASSERT_EQ(r.run.SwitchOffDone().Channels.size(), 2u);
    EXPECT_TRUE(r.run.SwitchOffDone().AllConfirmed());
    EXPECT_NE(r.lines.back().find("PROGRAM END cooling-lost"), std::string::npos);
}

TEST(ProgramRunner, TankOverTemperatureEndsIt) {
    ProgramRig r;
    ToBody(r);
    r.Temps(78.0, 78.5, 98.5);
    r.Step();
    EXPECT_EQ(r.run.EndReason(), "over-temperature");
    EXPECT_EQ(r.Power(kHeater), 0);
    EXPECT_EQ(r.Power(kValve), 0);
}

TEST(ProgramRunner, LinkHaltEndsIt) {
    ProgramRig r;
    ToBody(r);
    r.box.fault = FaultKind::NoReply;
    r.Steps(5);
    EXPECT_EQ(r.run.EndReason(), "link-halt");
    EXPECT_TRUE(r.run.EndedByFault());
}

// Another alarm holds it with the valve closed and the heater as the stage has it; it resumes
// where it was once acknowledged; a hold nobody answers ends it at its limit.
TEST(ProgramRunner, AnAlarmHoldsItUntilAcknowledgedAndAnUnansweredHoldEndsIt) {
    ProgramRig r;
    ToBody(r);
    r.Steps(3);
    // An alarm that cuts nothing itself: only the hold closes the valve.
    r.alarms.RaiseLog("No space left on device");
    r.Step();
    ASSERT_EQ(r.run.GetState(), ProgramRunner::State::Holding);
    EXPECT_EQ(r.Power(kValve), 0);
    EXPECT_EQ(r.Power(kHeater), 50);
    const int ticks = r.run.StageOpenTicks(3);
    r.alarms.ClearLog();
    r.Steps(10);
    EXPECT_EQ(r.Power(kValve), 0);
    std::string error;
    EXPECT_FALSE(r.run.Resume(error)) << "not acknowledged";
    EXPECT_EQ(r.run.StageOpenTicks(3), ticks);
    r.alarms.Acknowledge();
    ASSERT_TRUE(r.run.Resume(error)) << error;
    EXPECT_EQ(r.StageName(), "body");
    r.Steps(2);
    EXPECT_EQ(r.Power(kValve), 100);
    EXPECT_EQ(r.run.StageOpenTicks(3), ticks + 2);

    // Held again, and nobody answers: the limit (1 min) ends it.
    r.Temps(78.7, 79.5, 89);
    r.Step();
    ASSERT_EQ(r.run.GetState(), ProgramRunner::State::Holding);
    r.Steps(60);
    EXPECT_EQ(r.run.EndReason(), "hold-too-long");
    EXPECT_EQ(r.Power(kHeater), 0);
    EXPECT_EQ(r.Power(kValve), 0);
}

TEST(ProgramRunner, AStagesMaximumTimeEndsTheProgram) {
    ProgramRig r;
    std::string error;
    RunProgram p = Quick();
    p.Stages[0].dMaxMin = 0.5;
    ASSERT_TRUE(r.run.Start(p, error));
    r.Steps(40);
    EXPECT_EQ(r.run.EndReason(), "time-limit");
    EXPECT_EQ(r.run.StageIndex(), 0);
    EXPECT_EQ(r.Power(kHeater), 0);
}

TEST(ProgramRunner, OperatorSkipsHoldsAndEnds) {
    ProgramRig r;
    std::string error;
    ASSERT_TRUE(r.run.Start(Quick(), error));
    r.Step();
    r.run.Skip();
    EXPECT_EQ(r.StageName(), "stabilisation");
    r.run.Hold();
    EXPECT_EQ(r.run.GetState(), ProgramRunner::State::Holding);
    ASSERT_TRUE(r.run.Resume(error)) << error;
    r.run.End();
    EXPECT_EQ(r.run.EndReason(), "operator");
    EXPECT_FALSE(r.run.EndedByFault());
    EXPECT_FALSE(r.run.Completed());
    EXPECT_EQ(r.Power(kHeater), 0);
}

TEST(ProgramRunner, StartIsRefusedWithoutMonitoringOrWithABadProgram) {
    ProgramRig r;
    std::string error;
    RunProgram p = Quick();
    p.Stages[1].dMaxMin = 0;
    EXPECT_FALSE(r.run.Start(p, error));
    EXPECT_EQ(error, "stage 2 (stabilisation): the maximum time must be above 0 min");
    p = Quick();
    p.Stages.pop_back();
    EXPECT_FALSE(r.run.Start(p, error));
    r.Stop();
    EXPECT_FALSE(r.run.Start(Quick(), error));
    EXPECT_EQ(error, "monitoring is off");
    EXPECT_EQ(r.run.GetState(), ProgramRunner::State::Idle);
}

}  // namespace

namespace {

// Flooding lowers the stage's heater by the program's step and holds it (valve closed); after
// the acknowledgement it resumes at the lowered power.
TEST(ProgramRunner, FloodingLowersTheHeaterAStepAndHolds) {
    ProgramRig r;
    RunProgram p = Quick();
    p.Stages[3].dMaxMin = 60;
    p.dHoldMaxMin = 15;
    std::string error;
    ASSERT_TRUE(r.run.Start(p, error)) << error;
    r.Steps(3);
    r.Temps(78.0, 78.5, 88);
    std::mt19937 rng(3);
    auto boil = [&](int ticks, double sd) {
        std::normal_distribution<double> noise(0.0, sd);
        for (int i = 0; i < ticks && r.run.Active(); ++i) {
            r.box.Adc.Adc[2] = static_cast<std::uint16_t>(1750 + noise(rng));
            r.Step();
        }
    };
    boil(900, 20);  // a quarter of an hour at the boil: the usual noise learnt
    ASSERT_EQ(r.StageName(), "body");
    ASSERT_EQ(r.run.GetState(), ProgramRunner::State::Running);
    ASSERT_EQ(r.Power(kHeater), 50);
    boil(60, 120);
    ASSERT_EQ(r.run.GetState(), ProgramRunner::State::Holding);
    EXPECT_EQ(r.Power(kHeater), 45);
    EXPECT_EQ(r.Power(kValve), 0);
    boil(30, 20);
    r.alarms.Acknowledge();
    ASSERT_TRUE(r.run.Resume(error)) << error;
    boil(3, 20);
    EXPECT_EQ(r.StageName(), "body");
    EXPECT_EQ(r.Power(kHeater), 45);
    EXPECT_EQ(r.Power(kValve), 100);
}

// However it ends, the loops' modes and parameters and Bresenham's switch and period are the
// user's again, with the loops off.
TEST(ProgramRunner, GivesBackWhatItChangedWhenItEnds) {
    for (int how = 0; how < 3; ++how) {
        ProgramRig r;
        r.c->BakMode = 3;
        r.c->dBakNagrevParam = 64;
        r.c->SlivMode = 3;
        r.c->dSlivParam = 79.1;
        r.c->bBrezenhem = 0;
        r.c->iBrezPeriod = 10;
        r.c->UpdateData(false);
        if (how < 2) {
            ToBody(r);
            EXPECT_EQ(r.c->iBrezPeriod, 1);
            if (how == 0)
                r.run.End();
            else
                r.Temps(78.0, 78.5, 99);  // the tank's cut
            r.Step();
        } else {
            std::string error;
            ASSERT_TRUE(r.run.Start(Quick(), error)) << error;
            r.Steps(3);
            r.box.fault = FaultKind::NoReply;
            r.Steps(5);
        }
        ASSERT_EQ(r.run.GetState(), ProgramRunner::State::Ended) << how;
        EXPECT_EQ(r.c->BakMode, 3) << how;
        EXPECT_DOUBLE_EQ(r.c->dBakNagrevParam, 64) << how;
        EXPECT_EQ(r.c->SlivMode, 3) << how;
        EXPECT_DOUBLE_EQ(r.c->dSlivParam, 79.1) << how;
        EXPECT_EQ(r.c->bBrezenhem, 0) << how;
        EXPECT_EQ(r.c->iBrezPeriod, 10) << how;
        EXPECT_FALSE(r.c->bBakEnable) << how;
        EXPECT_FALSE(r.c->bSlivEnable) << how;
    }
}

}  // namespace

namespace {

// The program a fresh profile offers runs within the profile's default cuts: no stage waits
// for a tank temperature at or above the tank's cut.
TEST(DefaultProgram, EndsItsStagesBelowTheDefaultCuts) {
    const RunProgram p = DefaultProgram();
    EXPECT_EQ(CheckProgram(p), "");
    const ModeParams cuts;
    for (const ProgramStage& s : p.Stages)
        EXPECT_LT(s.dTankEndC, cuts.dBakTMax - 0.25) << StageKindName(s.Kind);
}

}  // namespace
