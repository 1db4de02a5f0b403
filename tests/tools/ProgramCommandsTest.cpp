// kr52ctl program, end to end through a profile file: the default offered, set, show, copy,
// delete, and a refused set that writes nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/CtlRunner.h"

using namespace ctl_test;

namespace {

class ProgramCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the template has to be a writable array and
        // the directory is known only after the call.
        char tmpl[] = "/tmp/kr52ctl-program-XXXXXX";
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
    std::string dir_, profile_;
};

TEST_F(ProgramCommands, SetShowCopyDeleteAndARefusedSetWritesNothing) {
    Result r = Run({"program", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    // No profile file has been written yet at this point, so the name comes from the program's own
    // offer and not from the disk.
    EXPECT_EQ(r.out, "default\n");

    r = Run({"program", "set", "mine", "S4DeltaK=0.2", "ValveMlMin=95"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"program", "show", "mine"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "Name=mine\n")) << r.out;
    // Values are padded to eight characters with two decimals, so 95 prints as three spaces and
    // 95.00, and 0.2 as four spaces and 0.20.
    EXPECT_TRUE(Contains(r.out, "ValveMlMin=   95.00\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "S4Kind=body\nS4HeaterMode=1\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "S4DeltaK=    0.20\n")) << r.out;

    // One snapshot covers both refusals below, the time out of range and the unknown kind: the
    // comparison after them is byte for byte, so even a rewrite with other spacing would fail.
    const std::string before = Profile();
    r = Run({"program", "set", "mine", "S2MaxMin=0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "kr52ctl: program: stage 2 (stabilisation): the maximum time must be above 0 min; "
              "nothing written\n");
    r = Run({"program", "set", "mine", "S3Kind=middle"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Profile(), before);

    EXPECT_EQ(Run({"program", "copy", "mine", "other"}).status, 0);
    // With other programs stored, the default can be deleted for good: the list below no longer
    // offers it, and show refuses its name.
    EXPECT_EQ(Run({"program", "delete", "default"}).status, 0);
    r = Run({"program", "list"});
    EXPECT_EQ(r.out, "mine\nother\n");
    r = Run({"program", "show", "default"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kr52ctl: program: no program 'default'; see kr52ctl program list\n");
    r = Run({"program", "set", "a;b", "S1Heater=5"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "NAME: 'a;b' is no program name")) << r.err;
}

}  // namespace
