// `kr52ctl monitor` in-process: RunMonitor with the real protocol object and port object over the
// simulated column, a profile in memory, and stdout and stderr captured.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "sim/SimSerialDriver.h"
#include "tests/monitor/MonitorFixture.h"
#include "tests/monitor/SimRig.h"
#include "tools/MonitorCommand.h"

using namespace monitor_test;

namespace {

using Rig = SimRig;

MonitorOptions Regulating(const std::string& log) {
    MonitorOptions o;
    o.iSlot = 3;
    o.bHeater = o.bDrawOff = true;
    o.LogPath = log;
    o.iLevel = 2;
    o.iTickMs = 0;
    o.iTicks = 20;
    return o;
}

}  // namespace

// The whole run on the simulated column: the log frame at level 2 with one record per TICK line,
// and at the end the heater and the valve off, or, with --leave-on, as last commanded.
TEST(MonitorInProcess, RegulatedRunWritesTheLogAndSwitchesTheLoopsOff) {
    for (const bool leaveOn : {false, true}) {
        SCOPED_TRACE(leaveOn ? "--leave-on" : "switched off");
        ScratchDir dir;
        Rig rig;
        WriteRegulatingPreset(rig.profile, 3, "Отбор голов");
        MonitorOptions o = Regulating(dir / "run.txt");
        o.bLeaveOn = leaveOn;
        ASSERT_EQ(rig.Run(o), 0) << rig.err.str();
        EXPECT_EQ(rig.err.str(), "");

        const std::vector<std::string> out = Lines(rig.out.str());
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out.front(), "Запуск...");
        EXPECT_EQ(out.back(), "Остановлен");
        const std::vector<std::string> ticks = TickLines(rig.out.str());
        ASSERT_EQ(ticks.size(), 20u);
        EXPECT_EQ(out.size(), ticks.size() + 2) << rig.out.str();

        const LogRun run = ParseSingleRunLog(Slurp(dir / "run.txt"));
        EXPECT_EQ(Split(run.header, "\t").size(), 25u) << run.header;
        EXPECT_EQ(run.header.rfind("Time\tTBak\tPBak\tTDef\tTCol\tPowBak\tPowCol\t", 0), 0u);
        ExpectRecordsMatchTicks(run, ticks);

        // The loops were really driving the channels, or the end says nothing.
        const int lastHeater = TickField(ticks.back(), "PowBak");
        const int lastValve = TickField(ticks.back(), "PowCol");
        EXPECT_EQ(lastHeater, 100) << ticks.back();
        EXPECT_EQ(lastValve, 100) << ticks.back();
        EXPECT_EQ(rig.Power().Power[0], leaveOn ? lastHeater : 0);
        EXPECT_EQ(rig.Power().Power[1], leaveOn ? lastValve : 0);
    }
}

// Refusals found once the preset is known: exit 2, nothing sent to the box, no log created.
TEST(MonitorInProcess, RefusalsAfterThePresetSendNothing) {
    const struct {
        const char* name;
        int bakMode, slivMode;
        bool heater, drawOff;
        const char* err;
    } cases[] = {
        {"--", 3, 2, true, true, "preset 0 is empty (Недопустимое имя); see kr52ctl preset list\n"},
        {"", 3, 2, true, true, "preset 0 is empty (Недопустимое имя)"},
        {"Без нагрева", 0, 2, true, true, "--heater"},
        {"Без отбора", 3, 0, true, true, "--draw-off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Rig rig;
        ModeParams p;
        p.BakMode = c.bakMode;
        p.SlivMode = c.slivMode;
        std::string stored;
        ASSERT_TRUE(WriteModeData(rig.profile, 0, p, stored));
        rig.profile.WriteProfileString("Mode0", "ModeName", c.name);
        MonitorOptions o = Regulating(dir / "run.txt");
        o.iSlot = 0;
        o.bHeater = c.heater;
        o.bDrawOff = c.drawOff;
        EXPECT_EQ(rig.Run(o), 2);
        EXPECT_NE(rig.err.str().find(c.err), std::string::npos) << rig.err.str();
        EXPECT_EQ(rig.out.str(), "");
        EXPECT_EQ(rig.sim->Device().Requests(), 0);
        EXPECT_FALSE(Exists(dir / "run.txt"));
    }
}

// With --allow-defaults a preset with keys missing is read as far as it goes, said once, and the
// run goes on with the defaults for them.
TEST(MonitorInProcess, PresetWithMissingKeysSaysErrorReadAndRunsWithAllowDefaults) {
    ScratchDir dir;
    Rig rig;
    rig.profile.WriteProfileString("Mode5", "ModeName", "Неполный");
    rig.profile.WriteProfileInt("Mode5", "BakMode", 1);
    rig.profile.WriteProfileString("Mode5", "dBakNagrevParam", "   40.00");
    MonitorOptions o;
    o.iSlot = 5;
    o.bHeater = true;  // allowed: the preset's heater mode 1 reached the form
    o.iTickMs = 0;
    o.iTicks = 3;
    o.bAllowDefaults = true;
    EXPECT_EQ(rig.Run(o), 0);
    EXPECT_EQ(rig.err.str(), "Error read\n");
    const std::vector<std::string> ticks = TickLines(rig.out.str());
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(TickField(ticks.back(), "PowBak"), 40);
    EXPECT_EQ(rig.Power().Power[0], 0);  // switched off at the end
}

// A preset lacking a key that a switched-on loop uses (its mode, parameter, cut limits, the
// regulator of its mode, the draw-off's valve timing) refuses the run before anything is sent,
// naming the keys; keys the run does not use may be missing, and --set supplies one.
TEST(MonitorInProcess, APresetLackingKeysTheRunUsesIsRefused) {
    struct Case {
        bool heater, drawOff;
        int bakMode, slivMode;
        std::vector<std::string> removed;
        std::string named;  // "" the run goes on
        std::vector<std::pair<std::string, std::string>> sets = {};
    };
    const Case cases[] = {
        {true, false, 1, 0, {"dBakTMax"}, " dBakTMax;"},
        {true, false, 1, 0, {"BakMode"}, " BakMode;"},
        {true, false, 1, 0, {"dBakNagrevParam", "TBak_Pid_K_Int"}, " dBakNagrevParam;"},
        {true,
         false,
         3,
         0,
         {"TBak_Pid_K_Int", "TBak_Pid_dOutHLim"},
         " TBak_Pid_K_Int TBak_Pid_dOutHLim;"},
        {true, false, 2, 0, {"PBak_Pid_bOutInverse"}, " PBak_Pid_bOutInverse;"},
        {true, false, 3, 0, {"PBak_Pid_K_Prop", "dSlivTDefMax", "TClapan_Pid_K_Dif"}, ""},
        {false, true, 1, 1, {"iBrezPeriod"}, " iBrezPeriod;"},
        {false, true, 1, 1, {"TClapan_Pid_K_Prop", "dBakTMax", "TBak_Pid_K_Int"}, ""},
        {false,
         true,
         0,
         4,
         {"TClapan_Pid_dLowLim", "dSlivTColMax"},
         " dSlivTColMax TClapan_Pid_dLowLim;"},
        {true, true, 3, 2, {"bBrezenhem", "TBak_Pid_K_Dif"}, " TBak_Pid_K_Dif bBrezenhem;"},
        {true, false, 1, 0, {"dBakTMax"}, "", {{"dBakTMax", "90"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named.empty() ? c.removed.front() : c.named);
        Rig rig;
        WriteRegulatingPreset(rig.profile, 5, "Неполный");
        rig.profile.WriteProfileInt("Mode5", "BakMode", c.bakMode);
        rig.profile.WriteProfileInt("Mode5", "SlivMode", c.slivMode);
        for (const std::string& key : c.removed) rig.profile.RemoveKey("Mode5", key);
        MonitorOptions o;
        o.iSlot = 5;
        o.bHeater = c.heater;
        o.bDrawOff = c.drawOff;
        o.iTickMs = 0;
        o.iTicks = 2;
        o.Sets = c.sets;
        const int status = rig.Run(o);
        if (c.named.empty()) {
            EXPECT_EQ(status, 0) << rig.err.str();
            EXPECT_EQ(rig.err.str(), "Error read\n");
            EXPECT_EQ(TickLines(rig.out.str()).size(), 2u);
            continue;
        }
        EXPECT_EQ(status, 2);
        EXPECT_EQ(rig.err.str(), "kr52ctl: monitor: preset 5 lacks keys the run uses:" + c.named +
                                     " see kr52ctl preset show 5 (--allow-defaults runs with the "
                                     "defaults for them)\n");
        EXPECT_EQ(rig.out.str(), "");
        EXPECT_EQ(rig.sim->Device().Requests(), 0);
    }
}

// Switching on a loop whose regulator has its output low limit above its high one is refused
// before the first tick, naming the regulator; the other loop's crossed limits do not matter.
TEST(MonitorInProcess, CrossedOutputLimitsRefuseTheLoop) {
    struct Case {
        bool heater, drawOff;
        int bakMode;
        const char* prefix;
        std::string err;  // "" the run goes on
    };
    const Case cases[] = {
        {true, false, 3, "TBak_Pid",
         "--heater: the regulator TBak_Pid (ПИД температуры бака) has its output low limit 60 "
         "above its high limit 40"},
        {true, false, 2, "PBak_Pid",
         "--heater: the regulator PBak_Pid (ПИД давления бака) has its output low limit 60 above "
         "its high limit 40"},
        {false, true, 3, "TClapan_Pid",
         "--draw-off: the regulator TClapan_Pid (ПИД стабилизации отбора) has its output low "
         "limit 60 above its high limit 40"},
        {true, false, 3, "PBak_Pid", ""},  // not the regulator of mode 3
        {false, true, 3, "TBak_Pid", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        Rig rig;
        WriteRegulatingPreset(rig.profile, 5, "Перекрёстные");
        rig.profile.WriteProfileInt("Mode5", "BakMode", c.bakMode);
        MonitorOptions o;
        o.iSlot = 5;
        o.bHeater = c.heater;
        o.bDrawOff = c.drawOff;
        o.iTickMs = 0;
        o.iTicks = 2;
        o.Sets = {{std::string(c.prefix) + "_dOutLLim", "60"},
                  {std::string(c.prefix) + "_dOutHLim", "40"}};
        const int status = rig.Run(o);
        if (c.err.empty()) {
            EXPECT_EQ(status, 0) << rig.err.str();
            continue;
        }
        EXPECT_EQ(status, 2);
        EXPECT_EQ(rig.err.str(), "kr52ctl: monitor: " + c.err + "\n");
        EXPECT_EQ(rig.sim->Device().Requests(), 0);
    }
}

// SIGINT (twice, as an impatient ^C ^C) during a tick stops the run as --ticks would, and one
// arriving after the run, while the program ends, does not kill it.
TEST(MonitorInProcess, SigintStopsTheRunAndALateOneIsHarmless) {
    ScratchDir dir;
    Rig rig;
    WriteRegulatingPreset(rig.profile, 3, "Отбор голов");
    MonitorOptions o = Regulating(dir / "run.txt");
    o.iTicks = -1;
    int ticks = 0;
    const int status = RunMonitor(o, *rig.hrd, rig.profile, rig.out, rig.err, [&](int ms) {
        rig.sim->AdvanceMs(ms);
        if (++ticks == 3) {
            std::raise(SIGINT);
            std::raise(SIGINT);
        }
    });
    EXPECT_EQ(status, 0) << rig.err.str();
    const std::vector<std::string> tickLines = TickLines(rig.out.str());
    EXPECT_EQ(tickLines.size(), 3u);
    ExpectRecordsMatchTicks(ParseSingleRunLog(Slurp(dir / "run.txt")), tickLines);
    EXPECT_EQ(rig.Power().Power[0], 0);
    EXPECT_EQ(rig.Power().Power[1], 0);

    std::raise(SIGINT);  // with the default disposition this would end the test program
    std::signal(SIGINT, SIG_DFL);
}

// A dropped ssh session (SIGHUP) stops the run like SIGTERM: stop line written, loops off. A closed
// stdout (SIGPIPE) does not end it.
TEST(MonitorInProcess, HangupStopsTheRunAndABrokenPipeDoesNot) {
    ScratchDir dir;
    Rig rig;
    WriteRegulatingPreset(rig.profile, 3, "Отбор голов");
    MonitorOptions o = Regulating(dir / "run.txt");
    o.iTicks = -1;
    int ticks = 0;
    const int status = RunMonitor(o, *rig.hrd, rig.profile, rig.out, rig.err, [&](int ms) {
        rig.sim->AdvanceMs(ms);
        ++ticks;
        if (ticks == 2) std::raise(SIGPIPE);
        if (ticks == 4) std::raise(SIGHUP);
    });
    EXPECT_EQ(status, 0) << rig.err.str();
    EXPECT_EQ(TickLines(rig.out.str()).size(), 4u);
    ExpectRecordsMatchTicks(ParseSingleRunLog(Slurp(dir / "run.txt")), TickLines(rig.out.str()));
    EXPECT_EQ(rig.Power().Power[0], 0);
    EXPECT_EQ(rig.Power().Power[1], 0);
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
}

// A halt on the last of the --ticks ends the run halted, --restart-after or not: status 1, no
// restart.
TEST(MonitorInProcess, HaltOnTheLastTickEndsHaltedDespiteRestartAfter) {
    Rig rig("noreply@20-1000000");  // ticks 7, 8 and 9 fail
    MonitorOptions o;
    o.iTickMs = 0;
    o.iTicks = 9;
    o.iRestartAfter = 5;
    EXPECT_EQ(rig.Run(o), 1);
    std::vector<std::string> status;
    for (const auto& l : Lines(rig.out.str()))
        if (l.rfind("TICK ", 0) != 0) status.push_back(l);
    EXPECT_EQ(status, (std::vector<std::string>{"Запуск...", "Ошибка связи",
                                                "ALARM link Ошибка связи", "Остановлен"}));
    EXPECT_EQ(TickLines(rig.out.str()).size(), 6u);
}

// A box that reports a power above 100 fails the next tick's validated transfer: the prompt on
// stderr, "Ошибка данных" and its alarm on stdout, status 1.
TEST(MonitorInProcess, DataErrorHaltEndsTheRunWithStatusOne) {
    Rig rig;
    rig.sim->Device().Responder().power.Power[2] = 150;
    MonitorOptions o;
    o.iTickMs = 0;
    o.iTicks = 5;
    EXPECT_EQ(rig.Run(o), 1);
    EXPECT_EQ(
        Lines(rig.out.str()),
        (std::vector<std::string>{"Запуск...", TickLines(rig.out.str()).at(0), "Ошибка данных",
                                  "ALARM data Ошибка данных", "Остановлен"}));
    EXPECT_NE(rig.err.str().find("1009"), std::string::npos) << rig.err.str();
}

// The end of a regulated run: both loops get their 0, heater first, and each is confirmed by a
// read of the box; a lost frame is sent again about once a second until --off-timeout, and a
// channel still not confirmed is named with the power it was last given, status 3 (over a halt's
// 1). The 20 ticks take requests 1 to 100; the switch-off starts at 101.
TEST(MonitorInProcess, EndOfRunConfirmsEachLoopOff) {
    const std::string heater =
        "kr52ctl: monitor: heater channel 0 may still be on at 100 %: the box did not confirm "
        "switching off\n";
    const std::string valve =
        "kr52ctl: monitor: valve channel 1 may still be on at 100 %: the box did not confirm "
        "switching off\n";
    const struct {
        const char* faults;
        long long offTimeout;
        int status;
        std::string err;
        int heaterPower, valvePower;  // in the box at the end
    } cases[] = {
        {"noreply@101", 0, 3, heater, 100, 0},  // the heater's 0 went first and was lost
        {"noreply@102", 0, 3, valve, 0, 100},
        {"noreply@101", 60, 0, "", 0, 0},  // sent again after a second and confirmed
        {"noreply@101-1000000", 3, 3, heater + valve, 100, 100},
        // Halted on the link with the channels on: 3 wins over 1.
        {"noreply@86-1000000", 2, 3, "kr52ctl: monitor: link failure", 100, 100},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.faults) + " --off-timeout " + std::to_string(k.offTimeout));
        ScratchDir dir;
        Rig rig(k.faults);
        WriteRegulatingPreset(rig.profile, 3, "Отбор голов");
        MonitorOptions o = Regulating(dir / "run.txt");
        o.iOffTimeout = k.offTimeout;
        EXPECT_EQ(rig.Run(o), k.status) << rig.err.str();
        if (std::string(k.faults) == "noreply@86-1000000") {
            EXPECT_EQ(rig.err.str().rfind(k.err, 0), 0u) << rig.err.str();
            EXPECT_NE(rig.err.str().find(heater + valve), std::string::npos) << rig.err.str();
        } else {
            EXPECT_EQ(rig.err.str(), k.err);
        }
        EXPECT_EQ(rig.Power().Power[0], k.heaterPower);
        EXPECT_EQ(rig.Power().Power[1], k.valvePower);
        // The switch-off comes after the stop line; the log's frame is whole.
        ParseSingleRunLog(Slurp(dir / "run.txt"));
    }
}

// A log on a full disk: the run regulates to its end, says the failure once, counts what was not
// written and ends with status 1, the loops confirmed off.
TEST(MonitorInProcess, LostLogRecordsEndTheRunWithStatusOne) {
    if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Rig rig;
    WriteRegulatingPreset(rig.profile, 3, "Отбор голов");
    MonitorOptions o = Regulating("/dev/full");
    o.iTicks = 4;
    EXPECT_EQ(rig.Run(o), 1);
    EXPECT_EQ(rig.err.str(),
              "kr52ctl: monitor: Ошибка записи файла данных: /dev/full\n"
              "kr52ctl: monitor: the data log is incomplete: 4 records not written (No space "
              "left on device)\n");  // the four ticks' records, not the start, header and stop
    EXPECT_EQ(TickLines(rig.out.str()).size(), 4u);
    EXPECT_EQ(rig.Power().Power[0], 0);
    EXPECT_EQ(rig.Power().Power[1], 0);
}
