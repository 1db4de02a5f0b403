// `kr52ctl monitor --program` in-process on the simulated column: a short program to its end
// (the stage lines, the summary, exit 0, both channels off), one ended by a stage's maximum time
// (exit 1), one ended by the link failing (exit 1), and a program that is not in the profile
// (usage, nothing switched on).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "program/ProgramStore.h"
#include "sim/SimSerialDriver.h"
#include "tests/monitor/MonitorFixture.h"
#include "tests/monitor/SimRig.h"
#include "tools/MonitorCommand.h"

using namespace monitor_test;

namespace {

struct Rig : SimRig {
    explicit Rig(const std::string& faults = "") : SimRig(faults, /*startHeaterPct=*/60) {}
    int Run(const std::string& program) {
        MonitorOptions o;
        o.iTickMs = 0;
        o.bQuiet = true;
        o.Program = program;
        return SimRig::Run(o);
    }
};

// Settled at full reflux already: a short stabilisation, a little of heads and of body.
RunProgram Short() {
    RunProgram p = DefaultProgram();
    p.Name = "short";
    p.Stages.erase(p.Stages.begin());  // no heat-up
    p.Stages[0].dHoldMin = 2;
    p.Stages[0].dBandK = 0.3;
    p.Stages[1].dAlcoholPct = 0;
    p.Stages[1].dVolumeMl = 20;
    p.Stages[1].dValve = 20;
    p.Stages[2].dVolumeMl = 100;
    p.Stages[2].dDeltaK = 0.5;
    p.Stages[3].dVolumeMl = 20;
    return p;
}

std::vector<std::string> ProgramLines(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& l : Lines(text))
        if (l.rfind("PROGRAM ", 0) == 0) out.push_back(l);
    return out;
}

TEST(MonitorRunProgram, RunsToItsEndWithTheStageLinesAndTheSummary) {
    Rig rig;
    ASSERT_TRUE(WriteProgram(rig.profile, Short()));
    ASSERT_EQ(rig.Run("short"), 0) << rig.err.str() << rig.out.str();
    const std::vector<std::string> lines = ProgramLines(rig.out.str());
    ASSERT_EQ(lines.size(), 10u) << rig.out.str();
    EXPECT_EQ(lines[0], "PROGRAM STAGE stabilisation started start volume=0.0 mL");
    EXPECT_EQ(lines[1], "PROGRAM STAGE stabilisation ended held volume=0.0 mL");
    EXPECT_EQ(lines[2], "PROGRAM STAGE heads started next volume=0.0 mL");
    EXPECT_EQ(lines[3].rfind("PROGRAM STAGE heads ended volume volume=2", 0), 0u) << lines[3];
    EXPECT_EQ(lines[5].rfind("PROGRAM STAGE body ended volume volume=10", 0), 0u) << lines[5];
    EXPECT_EQ(lines[7].rfind("PROGRAM STAGE tails ended volume volume=2", 0), 0u) << lines[7];
    EXPECT_EQ(lines[8], "PROGRAM STAGE end started next volume=0.0 mL");
    EXPECT_EQ(lines[9].rfind("PROGRAM END completed heads=", 0), 0u) << lines[9];
    EXPECT_NE(lines[9].find(" channels=confirmed"), std::string::npos) << lines[9];
    EXPECT_EQ(Lines(rig.out.str()).back(), "Остановлен");
    EXPECT_EQ(rig.Power().Power[0], 0);
    EXPECT_EQ(rig.Power().Power[1], 0);
}

TEST(MonitorRunProgram, AStagesMaximumTimeEndsTheRunWithStatusOne) {
    Rig rig;
    RunProgram p = Short();
    p.Stages[0].dHoldMin = 30;
    p.Stages[0].dMaxMin = 5;
    ASSERT_TRUE(WriteProgram(rig.profile, p));
    EXPECT_EQ(rig.Run("short"), 1);
    const std::vector<std::string> lines = ProgramLines(rig.out.str());
    ASSERT_EQ(lines.size(), 3u) << rig.out.str();
    EXPECT_EQ(lines[1], "PROGRAM STAGE stabilisation ended time-limit volume=0.0 mL");
    EXPECT_EQ(lines[2].rfind("PROGRAM END time-limit ", 0), 0u) << lines[2];
    EXPECT_EQ(rig.Power().Power[0], 0);
}

// The link failing ends the program at once: the switch-off confirmed once the box answers again.
TEST(MonitorRunProgram, ALinkHaltEndsItWithStatusOne) {
    Rig rig("noreply@60-80");
    ASSERT_TRUE(WriteProgram(rig.profile, Short()));
    EXPECT_EQ(rig.Run("short"), 1) << rig.err.str();
    const std::vector<std::string> lines = ProgramLines(rig.out.str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("PROGRAM END link-halt ", 0), 0u) << rig.out.str();
    EXPECT_NE(lines.back().find(" channels=confirmed"), std::string::npos) << lines.back();
    EXPECT_EQ(rig.Power().Power[0], 0);
    EXPECT_EQ(rig.Power().Power[1], 0);
}

TEST(MonitorRunProgram, AProgramNotInTheProfileIsAUsageError) {
    Rig rig;
    EXPECT_EQ(rig.Run("nothing"), 2);
    EXPECT_EQ(rig.err.str(),
              "kr52ctl: monitor: --program: no program 'nothing'; see kr52ctl program list\n");
    EXPECT_EQ(rig.out.str(), "");
}

}  // namespace
