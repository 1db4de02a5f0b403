// kr52ctl preset, sensors, monitor --set and the help texts, end to end through a profile file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/CtlRunner.h"

using namespace ctl_test;

namespace {

class PresetCommands : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kr52ctl-preset-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        profile_ = dir_ + "/profile.ini";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // kr52ctl --profile P ARGS, with the user's own profile out of reach.
    Result Run(const std::vector<std::string>& args) {
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        return RunTo(CtlArgv(profile_, args), dir_ + "/out", dir_ + "/err");
    }
    std::string Profile() { return Slurp(profile_); }
    // kr52ctl --profile P ARGS started, not waited for; stdout and stderr in NAME.out, NAME.err.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& name) {
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        return SpawnTo(CtlArgv(profile_, args), dir_ + "/" + name + ".out",
                       dir_ + "/" + name + ".err");
    }

    std::string dir_, profile_;
};

TEST_F(PresetCommands, SetShowListCopyDelete) {
    Result r = Run({"preset", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 --\n1 --\n2 --\n3 --\n4 --\n5 --\n6 --\n7 --\n");
    EXPECT_FALSE(std::filesystem::exists(profile_)) << "a listing writes nothing";

    r = Run({"preset", "set", "1", "ModeName=Отбор тела", "BakMode=3", "dBakNagrevParam=83.5",
             "TBak_Pid_K_Int=0.005", "iBrezPeriod=20"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string ini = Profile();
    EXPECT_FALSE(Contains(ini, "RS-232")) << "a settings command writes no port settings";

    r = Run({"preset", "show", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 40u) << r.out;
    // The stored order, the given values, the defaults of a new slot and the mode captions.
    EXPECT_EQ(lines[0], "ModeName=Отбор тела");
    EXPECT_EQ(lines[1], "dSlivParam=7.00");
    EXPECT_EQ(lines[2], "dBakNagrevParam=83.50");
    EXPECT_EQ(lines[6], "BakMode=3  # Стабилизация температуры");
    EXPECT_EQ(lines[7], "SlivMode=0  # Не используется");
    EXPECT_EQ(lines[17], "TBak_Pid_K_Int=0.005");
    EXPECT_EQ(lines[25], "TClapan_Pid_K_Int=0.01");
    EXPECT_EQ(lines[33], "iBrezPeriod=20");
    EXPECT_EQ(lines[34], "PBak_Pid_bAntiWindup=0");
    EXPECT_EQ(lines[37], "PBak_Pid_dFilterT=0.00");

    // A second set keeps the other keys.
    ASSERT_EQ(Run({"preset", "set", "1", "SlivMode=2", "dSlivParam=78.4"}).status, 0);
    r = Run({"preset", "show", "1"});
    EXPECT_TRUE(Contains(r.out, "dBakNagrevParam=83.50\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "SlivMode=2  # Стабилизация Тдеф\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "dSlivParam=78.40\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "not stored")) << r.out;

    r = Run({"preset", "copy", "1", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    Result copy = Run({"preset", "show", "5"});
    EXPECT_EQ(copy.out, Run({"preset", "show", "1"}).out);
    EXPECT_EQ(Run({"preset", "list"}).out,
              "0 --\n1 Отбор тела\n2 --\n3 --\n4 --\n5 Отбор тела\n6 --\n7 --\n");

    r = Run({"preset", "delete", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string after = Profile();
    const std::size_t mode1 = after.find("[Mode1]");
    ASSERT_NE(mode1, std::string::npos) << after;
    const std::string section = after.substr(mode1, after.find("\n[", mode1 + 1) - mode1);
    EXPECT_EQ(section, "[Mode1]\nModeName=--\n") << after;
    r = Run({"preset", "show", "1"});
    EXPECT_TRUE(Contains(r.out, "ModeName=--\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "BakMode=0  # Не используется (not stored: default)\n")) << r.out;
    EXPECT_TRUE(Contains(Run({"preset", "show", "5"}).out, "BakMode=3")) << "the copy stays";
}

TEST_F(PresetCommands, BadKeysAndValuesExitTwoAndWriteNothing) {
    ASSERT_EQ(Run({"preset", "set", "2", "ModeName=Головы", "BakMode=1", "TClapan_Pid_dOutHLim=40"})
                  .status,
              0);
    const std::string before = Profile();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"preset", "set", "2", "NoSuchKey=1"}, "unknown key 'NoSuchKey'"},
        {{"preset", "set", "2", "BakMode=4"}, "BakMode: 4 out of range 0..3"},
        {{"preset", "set", "2", "SlivMode=2.0"}, "SlivMode: '2.0' is not a whole decimal number"},
        {{"preset", "set", "2", "iBrezPeriod=1001"}, "iBrezPeriod: 1001 out of range 0..1000"},
        {{"preset", "set", "2", "PBak_Pid_dOutHLim=101"},
         "PBak_Pid_dOutHLim: 101 out of range 0..100"},
        {{"preset", "set", "2", "TBak_Pid_dLowLim=-1000.5"}, "out of range -1000..1000"},
        {{"preset", "set", "2", "dBakTMax=inf"}, "dBakTMax: 'inf' is not a finite decimal number"},
        {{"preset", "set", "2", "dBakTMax=0x70"}, "is not a finite decimal number"},
        {{"preset", "set", "2", "dBakTMax=1e999"}, "is not a finite decimal number"},
        {{"preset", "set", "2", "dBakTMax=98,5"}, "is not a finite decimal number"},
        {{"preset", "set", "2", "dBakTMax=1e308"}, "dBakTMax: 1e308 out of range -55..125"},
        {{"preset", "set", "2", "dSlivTDefMax=200"}, "dSlivTDefMax: 200 out of range -55..125"},
        {{"preset", "set", "2", "TBak_Pid_K_Prop=-2e6"}, "out of range -1000000..1000000"},
        // Crossed output limits, given together or against the stored one.
        {{"preset", "set", "2", "PBak_Pid_dOutLLim=100", "PBak_Pid_dOutHLim=0"},
         "kr52ctl: preset: PBak_Pid_dOutLLim 100.00 is above PBak_Pid_dOutHLim 0.00; nothing "
         "written"},
        {{"preset", "set", "2", "TClapan_Pid_dOutLLim=60"},
         "TClapan_Pid_dOutLLim 60.00 is above TClapan_Pid_dOutHLim 40.00; nothing written"},
        {{"preset", "set", "2", "TBak_Pid_dOutLLim=100.5"}, "out of range 0..100"},
        {{"preset", "set", "2", "ModeName=--"}, "ModeName: '--' is no name"},
        {{"preset", "set", "2", "ModeName="}, "ModeName: '' is no name"},
        // A good key before a bad one is not written either.
        {{"preset", "set", "2", "BakMode=2", "dSlivParam=abc"}, "dSlivParam: 'abc'"},
        {{"preset", "set", "2", "BakMode"}, "expects KEY=VALUE, not 'BakMode'"},
        {{"preset", "set", "8", "BakMode=1"}, "SLOT 8 out of range 0..7"},
        {{"preset", "set", "3", "BakMode=1"}, "preset 3 has no name; give ModeName=NAME"},
        {{"preset", "copy", "4", "5"}, "preset 4 is empty"},
        {{"preset", "show"}, "expects SLOT"},
        {{"preset", "rename", "1"}, "unknown subcommand 'rename'"},
        {{"sensors", "set", "Virt_SlivClapPowNum=6"}, "Virt_SlivClapPowNum: 6 out of range 0..5"},
        {{"sensors", "set", "Virt_TBak_Num=4"}, "Virt_TBak_Num: 4 out of range 0..3"},
        {{"sensors", "set", "dAdcPBakMult=nan"}, "dAdcPBakMult: 'nan' is not a finite decimal"},
        {{"sensors", "set", "BakMode=1"}, "unknown key 'BakMode'"},
        {{"monitor", "--set", "ModeName=x"}, "--set: unknown key 'ModeName'"},
        {{"monitor", "--set", "Virt_TBak_Num=1"}, "--set: unknown key 'Virt_TBak_Num'"},
        {{"monitor", "--set", "BakMode=9"}, "--set: BakMode: 9 out of range 0..3"},
        {{"--simulate", "monitor", "--preset", "6"},
         "kr52ctl: monitor: preset 6 is empty (Недопустимое имя); see kr52ctl preset list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Profile(), before);
    }
}

TEST_F(PresetCommands, AProfileThatCannotBeWrittenExitsOne) {
    // The profile's folder is a plain file: no user, root included, can create the profile.
    std::ofstream(dir_ + "/blocker").put('x');
    profile_ = dir_ + "/blocker/profile.ini";
    for (const auto& args : {std::vector<std::string>{"preset", "set", "1", "ModeName=Головы"},
                             std::vector<std::string>{"preset", "delete", "1"},
                             std::vector<std::string>{"sensors", "set", "Virt_TBak_Num=3"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Result r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "could not write the profile " + profile_)) << r.err;
    }
}

// Two `preset set` on one slot at the same time: each waits for the other's whole change, so both
// updates land; one that could not wait its turn fails saying so, never exit 0 with its update
// lost.
TEST_F(PresetCommands, ConcurrentSetsOnOneSlotLoseNothing) {
    ASSERT_EQ(Run({"preset", "set", "1", "ModeName=Тело"}).status, 0);
    const std::string sets[2] = {"dBakTMax=9", "dSlivTColMax=9"};
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        const std::string a = sets[0] + std::to_string(round % 10);
        const std::string b = sets[1] + std::to_string(round % 10);
        pid_t pids[2] = {Spawn({"preset", "set", "1", a}, "a"),
                         Spawn({"preset", "set", "1", b}, "b")};
        const std::string show = [&] {
            int ok[2];
            for (int i = 0; i < 2; ++i) {
                int ws = 0;
                ::waitpid(pids[i], &ws, 0);
                ok[i] = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
                const std::string err = Slurp(dir_ + (i ? "/b.err" : "/a.err"));
                if (ok[i] != 0) {
                    EXPECT_TRUE(ok[i] == 1 && Contains(err, "is in use by another program")) << err;
                }
            }
            std::string out = Run({"preset", "show", "1"}).out;
            if (ok[0] == 0) {
                EXPECT_TRUE(Contains(out, "dBakTMax=9" + std::to_string(round % 10)));
            }
            if (ok[1] == 0) {
                EXPECT_TRUE(Contains(out, "dSlivTColMax=9" + std::to_string(round % 10)));
            }
            return out;
        }();
        EXPECT_TRUE(Contains(show, "ModeName=Тело\n")) << show;
    }
}

// A line of the profile that the program cannot read is kept (as a comment) by a write, and the
// command says what happened; the write itself succeeded. Comments are kept too.
TEST_F(PresetCommands, AnUnreadableLineIsKeptAndSaid) {
    ASSERT_EQ(Run({"preset", "set", "1", "ModeName=Тело"}).status, 0);
    std::ofstream(profile_, std::ios::app) << "[Broken\n# a note of mine\nstray words\n";
    Result r = Run({"preset", "set", "1", "dBakTMax=90"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kr52ctl: the profile " + profile_ +
                         " had lines the program cannot read; they are kept in it as comments: "
                         "'[Broken' 'stray words'\n");
    const std::string text = Profile();
    EXPECT_TRUE(Contains(text, "\n# a note of mine\n; [Broken\n; stray words\n")) << text;
    EXPECT_TRUE(Contains(Run({"preset", "show", "1"}).out, "dBakTMax=90.00\n"));
    r = Run({"preset", "set", "1", "dBakTMax=91"});  // said once: they are comments now
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Profile(), std::string(text).replace(text.find("   90.00"), 8, "   91.00"))
        << "and stay as they are";
}

TEST_F(PresetCommands, SensorsAreWrittenAllEightTogether) {
    Result r = Run({"sensors", "show"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "# not stored")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Virt_TDef_Num=0\nVirt_TCol_Num=1\nVirt_TBak_Num=2\n")) << r.out;

    r = Run({"sensors", "set", "Virt_TBak_Num=3", "dAdcPBakMult=0.0625"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"sensors", "show"});
    EXPECT_EQ(r.out,
              "Virt_TDef_Num=0\nVirt_TCol_Num=1\nVirt_TBak_Num=3\nVirtPBak_AdcNum=2\n"
              "VirtPBak_PowNum=0\nVirt_SlivClapPowNum=1\ndAdcPBakShift=0.00\n"
              "dAdcPBakMult=0.0625\n");
    const std::string ini = Profile();
    for (const char* key : {"Virt_TDef_Num=0", "Virt_TCol_Num=1", "VirtPBak_AdcNum=2",
                            "VirtPBak_PowNum=0", "Virt_SlivClapPowNum=1", "dAdcPBakShift="})
        EXPECT_TRUE(Contains(ini, key)) << key << "\n" << ini;
}

TEST_F(PresetCommands, MonitorSetAppliesForTheRunOnly) {
    ASSERT_EQ(
        Run({"preset", "set", "0", "ModeName=Нагрев", "BakMode=1", "dBakNagrevParam=20"}).status,
        0);
    const std::string before = Profile();
    // --set after --preset wins; the heater sends the power given here.
    Result r = Run({"--simulate", "monitor", "--tick-ms", "0", "--ticks", "3", "--preset", "0",
                    "--set", "dBakNagrevParam=40", "--heater"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "PowBak=40 ")) << r.out;
    EXPECT_FALSE(Contains(r.out, "PowBak=20 ")) << r.out;
    EXPECT_EQ(Profile(), before);
    // Without a preset the --set values alone make the mode.
    r = Run({"--simulate", "monitor", "--tick-ms", "0", "--ticks", "2", "--set", "BakMode=1",
             "--set", "dBakNagrevParam=55", "--heater"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "PowBak=55 ")) << r.out;
    EXPECT_EQ(Profile(), before);
}

TEST_F(PresetCommands, HelpTextsExitZeroAndOpenNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string part;
    };
    const Case cases[] = {
        {{"monitor", "--help"}, "--set <KEY=VALUE>"},
        {{"monitor", "--preset", "1", "-h"}, "--restart-after <SECONDS>"},
        {{"help", "monitor"}, "--tick-ms <MS>"},
        {{"help", "preset"}, "delete SLOT"},
        {{"preset", "--help"}, "TClapan_Pid_bOutInverse"},
        {{"help", "sensors"}, "Virt_SlivClapPowNum"},
        {{"help", "read-temp"}, "read-temp"},
        {{"help"}, "Commands:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        Result r = Run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, c.part)) << r.out;
        EXPECT_TRUE(r.out.rfind("Usage: ", 0) == 0) << r.out;
        EXPECT_FALSE(std::filesystem::exists(profile_));
    }
    Result r = Run({"help", "nosuch"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "help: unknown command 'nosuch'")) << r.err;
}

}  // namespace
