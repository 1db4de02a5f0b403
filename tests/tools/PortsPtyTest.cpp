// kr52ctl ports, the real program, on the pseudo-terminals the tests make: what it says of a
// free line, of one another program holds, and of one this user may not open.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "tests/support/FakeKr7052.h"
#include "tests/support/PtyPeer.h"
#include "tests/tools/CtlRunner.h"

using namespace ctl_test;

namespace {

class PortsPty : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kr52-portspty-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        ASSERT_TRUE(peer_.Ok());
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);  // never the real user profile
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        peer_.Stop();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& name) {
        return SpawnTo(argv, dir_ + "/" + name + ".out", dir_ + "/" + name + ".err");
    }
    Result Exec(const std::vector<std::string>& argv) {
        return RunTo(argv, dir_ + "/run.out", dir_ + "/run.err");
    }
    Result Ports(const std::vector<std::string>& devices) {
        std::vector<std::string> args = {"ports"};
        args.insert(args.end(), devices.begin(), devices.end());
        return Exec(CtlArgv(dir_ + "/profile.ini", args));
    }

    PtyPeer peer_;
    std::mutex mutex_;
    FakeKr7052 device_;
    std::string dir_;
};

TEST_F(PortsPty, AFreeLineByItsNameOrALinkAndNothingWritten) {
    const std::string tty = peer_.SlaveName();
    const std::string link = dir_ + "/by-id-link";
    ASSERT_EQ(::symlink(tty.c_str(), link.c_str()), 0);
    const std::string block = tty + "\n  access: you may open it\n  in use: no\n";
    for (const std::string& name : {tty, link}) {
        SCOPED_TRACE(name);
        Result r = Ports({name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, block);
        EXPECT_EQ(r.err, "");
    }
    Result r = Ports({tty, dir_ + "/no-such-tty"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, block);
    EXPECT_EQ(r.err, "kr52ctl: ports: " + dir_ + "/no-such-tty: No such file or directory\n");
    // The system's own list, whatever it holds here, and no profile written for it.
    EXPECT_EQ(Ports({}).status, 0);
    EXPECT_NE(::access((dir_ + "/profile.ini").c_str(), F_OK), 0);
}

// A monitor on the line, opened by a link name: its process is named, and it keeps running.
TEST_F(PortsPty, ALineAMonitorHoldsNamesItsProcess) {
    peer_.ServeFrames([this](const std::vector<std::uint8_t>& request) {
        std::lock_guard<std::mutex> g(mutex_);
        return device_.Answer(request);
    });
    const std::string link = dir_ + "/kr7052";
    ASSERT_EQ(::symlink(peer_.SlaveName().c_str(), link.c_str()), 0);
    const pid_t holder = Spawn({KR52CTL_PATH, "--profile", dir_ + "/holder.ini", "--port", link,
                                "monitor", "--tick-ms", "100"},
                               "holder");
    ASSERT_GT(holder, 0);
    auto requests = [this] {
        std::lock_guard<std::mutex> g(mutex_);
        return device_.Requests.size();
    };
    for (int i = 0; i < 500 && requests() < 3; ++i) ::usleep(10000);
    ASSERT_GE(requests(), 3u) << Slurp(dir_ + "/holder.err");
    Result r = Ports({link});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, peer_.SlaveName() +
                         "\n  access: you may open it\n  in use: by another program "
                         "(process " +
                         std::to_string(holder) + ", kr52ctl)\n");
    const std::size_t before = requests();
    for (int i = 0; i < 500 && requests() < before + 3; ++i) ::usleep(10000);
    EXPECT_GE(requests(), before + 3) << "the monitor stopped polling";
    ::kill(holder, SIGTERM);
    int ws = 0;
    ::waitpid(holder, &ws, 0);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << Slurp(dir_ + "/holder.err");
}

// The tests run as root; what a user who may not open the port sees is the open failure's advice.
TEST_F(PortsPty, ALineThisUserMayNotOpenGetsTheOpenFailuresAdvice) {
    const char* setpriv = ::access("/usr/bin/setpriv", X_OK) == 0 ? "/usr/bin/setpriv"
                          : ::access("/bin/setpriv", X_OK) == 0   ? "/bin/setpriv"
                                                                  : nullptr;
    if (!setpriv) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    if (::geteuid() != 0) GTEST_SKIP() << "dropping privileges needs root";
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const struct group* dialout = ::getgrnam("dialout");
    const gid_t group = dialout ? dialout->gr_gid : 20;
    const std::string groupName = dialout ? "dialout" : "20";
    const std::string tty = peer_.SlaveName();
    ASSERT_EQ(::chown(tty.c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(tty.c_str(), 0660), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    auto asNobody = [&](const std::vector<std::string>& groups) {
        std::vector<std::string> argv = {setpriv, "--reuid=" + std::to_string(nobody->pw_uid),
                                         "--regid=" + std::to_string(nobody->pw_gid)};
        if (groups.empty())
            argv.push_back("--clear-groups");
        else
            argv.push_back("--groups=" + groups.front());
        for (const char* a : {KR52CTL_PATH, "--profile"}) argv.push_back(a);
        argv.push_back(dir_ + "/nobody.ini");
        argv.push_back("ports");
        argv.push_back(tty);
        return Exec(argv);
    };
    Result r = asNobody({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tty +
                         "\n  access: Permission denied; the user must be in the group that owns "
                         "the device (" +
                         groupName + "): sudo usermod -aG " + groupName +
                         " $USER, then log in again\n  in use: no\n");
    // In the group, the same user may.
    r = asNobody({std::to_string(group)});
    EXPECT_EQ(r.out, tty + "\n  access: you may open it\n  in use: no\n");
}

}  // namespace
