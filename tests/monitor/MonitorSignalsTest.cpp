// Signals sent to a real `kr52ctl monitor` regulating against kr52-sim on a pseudo-terminal: every
// one that would end the process is a stop, with both loops switched off and the box read back at
// 0; a file-size limit is a lost log, not a death; a running monitor cannot be suspended.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>

#include "platform/QSettingsProfileStore.h"
#include "tests/monitor/MonitorFixture.h"

using namespace monitor_test;

namespace {

class RegulatingOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        {
            QSettingsProfileStore ini(QString::fromStdString(profile_));
            WriteRegulatingPreset(ini, 0, "Отбор тела");
        }
        sim_ = std::make_unique<Child>(
            std::vector<std::string>{KR52_SIM_PATH, "--baud", "0", "--quiet", "--start", "reflux"},
            dir_ / "sim.err");
        ASSERT_TRUE(sim_->Started());
        ASSERT_TRUE(sim_->ReadLine(pty_));
        ASSERT_EQ(pty_.rfind("/dev/", 0), 0u) << pty_;
    }
    void TearDown() override {
        if (sim_ && sim_->Started()) {
            ::kill(sim_->Pid(), SIGTERM);
            EXPECT_EQ(sim_->Wait(), 0);
        }
    }

    // kr52ctl regulating both loops, run through `sh -c PREFIX`, e.g. "ulimit -f 4;".
    std::vector<std::string> Monitor(const std::string& prefix,
                                     std::vector<std::string> extra = {}) const {
        std::vector<std::string> argv = {"/bin/sh",    "-c",     prefix + " exec \"$0\" \"$@\"",
                                         KR52CTL_PATH, "--port", pty_,
                                         "--profile",  profile_, "monitor",
                                         "--preset",   "0",      "--heater",
                                         "--draw-off"};
        if (extra.empty()) extra = {"--tick-ms", "10"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    // Reads until `n` TICK lines with both loops at 100 % have come.
    static bool TicksOn(Child& ctl, int n, std::string& out) {
        std::string line;
        int seen = 0;
        while (seen < n && ctl.ReadLine(line)) {
            out += line + "\n";
            if (line.rfind("TICK ", 0) == 0 && TickField(line, "PowBak") == 100 &&
                TickField(line, "PowCol") == 100)
                ++seen;
        }
        return seen == n;
    }
    // The heater's and the valve's channel as the box has them.
    std::string BoxChannels() const {
        const Result r =
            monitor_test::Run({KR52CTL_PATH, "--port", pty_, "--profile", profile_, "read-power"},
                              dir_ / "power.err");
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out.substr(0, r.out.find(' ', r.out.find(' ') + 1));
    }

    ScratchDir dir_;
    const std::string profile_ = dir_ / "profile.ini";
    std::unique_ptr<Child> sim_;
    std::string pty_;
};

class MonitorSignals : public RegulatingOnSim, public ::testing::WithParamInterface<int> {};
class MonitorJobControl : public RegulatingOnSim {};

std::vector<int> TerminatingAsyncSignals() {
    std::vector<int> s = {SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGTERM,
                          SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) s.push_back(sig);
    return s;
}

}  // namespace

// The signal mid-run: the stop line, both loops switched off and confirmed, exit 0, the box at 0.
TEST_P(MonitorSignals, IsAStopWithTheLoopsSwitchedOff) {
    const int sig = GetParam();
    Child ctl(Monitor(""), dir_ / "err");
    ASSERT_TRUE(ctl.Started());
    std::string out;
    ASSERT_TRUE(TicksOn(ctl, 2, out)) << out << Slurp(dir_ / "err");
    ::kill(ctl.Pid(), sig);
    out += ctl.ReadRest();
    EXPECT_EQ(ctl.WaitFor(60), 0) << strsignal(sig) << "\n" << out << Slurp(dir_ / "err");
    EXPECT_EQ(Lines(out).back(), "Остановлен");
    EXPECT_EQ(BoxChannels(), "0 0");
}

INSTANTIATE_TEST_SUITE_P(EveryTerminatingSignal, MonitorSignals,
                         ::testing::ValuesIn(TerminatingAsyncSignals()),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "signal" + std::to_string(info.param);
                         });

// A file-size limit below the data log's size: the writes beyond it fail (EFBIG) and are lost
// records; the run regulates to its end and switches off.
TEST_F(MonitorJobControl, AFileSizeLimitIsALostLogNotADeath) {
    const std::string log = dir_ / "run.txt";
    Child ctl(Monitor("ulimit -f 4;",
                      {"--log", log, "--level", "2", "--tick-ms", "0", "--ticks", "40", "--quiet"}),
              dir_ / "err");
    ASSERT_TRUE(ctl.Started());
    const std::string out = ctl.ReadRest();
    EXPECT_EQ(ctl.WaitFor(60), 1) << out;
    const std::string err = Slurp(dir_ / "err");
    EXPECT_NE(err.find("records not written (" + std::string(std::strerror(EFBIG)) + ")"),
              std::string::npos)
        << err;
    EXPECT_EQ(Lines(out).back(), "Остановлен");
    EXPECT_EQ(BoxChannels(), "0 0");
}

// While a loop is on, Ctrl-Z (SIGTSTP), SIGTTIN and SIGTTOU do not stop the regulation: the ticks
// go on, and stderr says once why. A signal ignored at the start (as nohup does) stays ignored.
TEST_F(MonitorJobControl, ARunningMonitorCannotBeSuspended) {
    Child ctl(Monitor("trap '' USR1;"), dir_ / "err");
    ASSERT_TRUE(ctl.Started());
    std::string out;
    ASSERT_TRUE(TicksOn(ctl, 2, out)) << out;
    for (int sig : {SIGTSTP, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1}) ::kill(ctl.Pid(), sig);
    ASSERT_TRUE(TicksOn(ctl, 5, out)) << "the regulation was suspended\n" << out;
    ::kill(ctl.Pid(), SIGTERM);
    out += ctl.ReadRest();
    EXPECT_EQ(ctl.WaitFor(60), 0);
    const std::string err = Slurp(dir_ / "err");
    const std::string said = "kr52ctl: monitor: a running monitor cannot be suspended";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find(said), err.rfind(said)) << err;
    EXPECT_EQ(BoxChannels(), "0 0");
}
