// `kr52ctl monitor` as a program: against its --simulate column, and against kr52-sim over a
// pseudo-terminal; exit status, stdout, signals and the data log on disk.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/QSettingsProfileStore.h"
#include "tests/monitor/MonitorFixture.h"

using namespace monitor_test;

namespace {

class MonitorProgram : public ::testing::Test {
protected:
    std::vector<std::string> Ctl(std::vector<std::string> args) const {
        args.insert(args.begin(), KR52CTL_PATH);
        return args;
    }
    Result RunCtl(const std::vector<std::string>& args) const {
        return monitor_test::Run(Ctl(args), dir_ / "stderr");
    }
    void WriteProfile() const {
        QSettingsProfileStore ini(QString::fromStdString(profile_));
        WriteRegulatingPreset(ini, 0, "Отбор тела");
        ini.WriteProfileString("Mode1", "ModeName", "--");
    }

    ScratchDir dir_;
    const std::string log_ = dir_ / "run.txt";
    const std::string profile_ = dir_ / "profile.ini";
};

}  // namespace

// The same regulated run as in-process, through a real serial port to kr52-sim; the power block
// read back afterwards shows both channels off.
TEST_F(MonitorProgram, RegulatedRunOverAPtyAgainstKr52Sim) {
    WriteProfile();
    Child sim({KR52_SIM_PATH, "--baud", "0", "--quiet", "--start", "reflux"}, dir_ / "sim.err");
    ASSERT_TRUE(sim.Started());
    std::string pty;
    ASSERT_TRUE(sim.ReadLine(pty));
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    const Result r =
        RunCtl({"--port", pty, "--profile", profile_, "monitor", "--preset", "0", "--heater",
                "--draw-off", "--log", log_, "--level", "2", "--tick-ms", "0", "--ticks", "8"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> ticks = TickLines(r.out);
    ASSERT_EQ(ticks.size(), 8u) << r.out;
    EXPECT_EQ(TickField(ticks.back(), "PowBak"), 100) << ticks.back();
    EXPECT_EQ(TickField(ticks.back(), "PowCol"), 100) << ticks.back();
    const LogRun run = ParseSingleRunLog(Slurp(log_));
    EXPECT_EQ(Split(run.header, "\t").size(), 25u) << run.header;
    ExpectRecordsMatchTicks(run, ticks);

    const Result power = RunCtl({"--port", pty, "--profile", profile_, "read-power"});
    ASSERT_EQ(power.status, 0) << power.err;
    EXPECT_EQ(power.out.rfind("0 0 ", 0), 0u) << "heater and valve channels: " << power.out;

    ::kill(sim.Pid(), SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
}

// A link that dies for good halts the cycle: exit 1, the status on stdout, the log closed with
// its stop line after the records of the cycles that worked.
TEST_F(MonitorProgram, LinkThatDiesEndsTheRunWithStatusOne) {
    const Result r = RunCtl({"--simulate", "--sim-faults", "noreply@20-1000000", "monitor", "--log",
                             log_, "--level", "1", "--tick-ms", "0"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<std::string> out = Lines(r.out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[out.size() - 3], "Ошибка связи");
    EXPECT_EQ(out[out.size() - 2], "ALARM link Ошибка связи");
    EXPECT_EQ(out.back(), "Остановлен");
    EXPECT_NE(r.err.find("link failure"), std::string::npos) << r.err;
    const std::vector<std::string> ticks = TickLines(r.out);
    EXPECT_EQ(ticks.size(), 6u);  // requests 19..21 belong to the seventh tick
    ExpectRecordsMatchTicks(ParseSingleRunLog(Slurp(log_)), ticks);
}

// SIGINT or SIGTERM mid-run ends it as a normal stop: exit 0 and a complete log; a second
// SIGINT while it stops changes nothing.
TEST_F(MonitorProgram, SigintMidRunLeavesACompleteLog) {
    // 1: one SIGINT; 2: a second SIGINT while stopping; 3: SIGTERM.
    for (const int sigints : {1, 2, 3}) {
        SCOPED_TRACE(sigints);
        ::unlink(log_.c_str());
        Child ctl(Ctl({"--simulate", "monitor", "--log", log_, "--tick-ms", "50"}), dir_ / "err");
        ASSERT_TRUE(ctl.Started());
        std::string line, out;
        int seen = 0;
        while (seen < 2 && ctl.ReadLine(line)) {
            out += line + "\n";
            if (line.rfind("TICK ", 0) == 0) ++seen;
        }
        ASSERT_EQ(seen, 2) << out;
        ::kill(ctl.Pid(), sigints == 3 ? SIGTERM : SIGINT);
        // The second one while the program stops: its stop line and its exit are already under
        // way once it has said "Остановлен".
        while (sigints == 2 && ctl.ReadLine(line)) {
            out += line + "\n";
            if (line == "Остановлен") {
                ::kill(ctl.Pid(), SIGINT);
                break;
            }
        }
        out += ctl.ReadRest();
        EXPECT_EQ(ctl.Wait(), 0) << out << Slurp(dir_ / "err");
        EXPECT_EQ(Lines(out).back(), "Остановлен");
        ExpectRecordsMatchTicks(ParseSingleRunLog(Slurp(log_)), TickLines(out));
    }
}

// An existing log is refused without --force and left as it was; --force empties it.
TEST_F(MonitorProgram, ExistingLogNeedsForce) {
    { std::ofstream(log_) << "an earlier run\n"; }
    const Result refused =
        RunCtl({"--simulate", "monitor", "--log", log_, "--tick-ms", "0", "--ticks", "2"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Slurp(log_), "an earlier run\n");

    const Result forced = RunCtl({"--simulate", "monitor", "--log", log_, "--force", "--tick-ms",
                                  "0", "--ticks", "2", "--quiet"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, "Запуск...\nОстановлен\n");
    const LogRun run = ParseSingleRunLog(Slurp(log_));
    EXPECT_EQ(run.records.size(), 2u);
}

// Two monitors on one data log: the second, even with --force, finds it in use, names the first
// and exits 2 with nothing sent and the first one's log left whole.
TEST_F(MonitorProgram, ALogInUseByAnotherMonitorIsRefused) {
    Child first(Ctl({"--simulate", "monitor", "--log", log_, "--tick-ms", "50"}), dir_ / "err");
    ASSERT_TRUE(first.Started());
    std::string line, out;
    while (TickLines(out).size() < 2 && first.ReadLine(line)) out += line + "\n";
    ASSERT_EQ(TickLines(out).size(), 2u) << out;
    const Result second = RunCtl(
        {"--simulate", "monitor", "--log", log_, "--force", "--tick-ms", "0", "--ticks", "5"});
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err, "the data log " + log_ + " is in use by another program (process " +
                              std::to_string(first.Pid()) + ")\n");
    EXPECT_EQ(second.out, "");
    ::kill(first.Pid(), SIGINT);
    out += first.ReadRest();
    EXPECT_EQ(first.Wait(), 0) << Slurp(dir_ / "err");
    ExpectRecordsMatchTicks(ParseSingleRunLog(Slurp(log_)), TickLines(out));
}

// A log that cannot be opened: "Error open PATH", status 1, monitoring never started.
TEST_F(MonitorProgram, UnopenableLogIsErrorOpen) {
    const std::string path = dir_ / "no-such-folder/run.txt";
    const Result r = RunCtl({"--simulate", "monitor", "--log", path, "--tick-ms", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error open " + path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(path + ": No such file or directory"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// A box that stops answering as the run ends: the confirmation would wait for --off-timeout,
// and a signal then ends the waiting at once, with the loops named and status 3.
TEST_F(MonitorProgram, SignalEndsTheWaitForTheSwitchOff) {
    WriteProfile();
    // Five ticks of five requests each; everything after them is lost.
    Child ctl(Ctl({"--simulate", "--sim-faults", "noreply@26-1000000", "--profile", profile_,
                   "monitor", "--preset", "0", "--heater", "--draw-off", "--tick-ms", "10",
                   "--ticks", "5", "--off-timeout", "3600", "--quiet"}),
              dir_ / "err");
    ASSERT_TRUE(ctl.Started());
    std::string line, out;
    while (ctl.ReadLine(line)) {
        out += line + "\n";
        if (line == "Остановлен") break;
    }
    ASSERT_EQ(out, "Запуск...\nОстановлен\n");
    ::kill(ctl.Pid(), SIGINT);
    ctl.ReadRest();
    EXPECT_EQ(ctl.Wait(), 3);
    const std::string err = Slurp(dir_ / "err");
    EXPECT_NE(err.find("kr52ctl: monitor: heater channel 0 may still be on at 100 %: the box did "
                       "not confirm switching off\n"
                       "kr52ctl: monitor: valve channel 1 may still be on at 100 %"),
              std::string::npos)
        << err;
}

// --restart-after: the halt after the unplug is followed by the restart and by cycles again.
// The unplug outlasts three failed ticks of line time, and ends within the pause after them.
TEST_F(MonitorProgram, RestartAfterResumesOnceTheLinkIsBack) {
    const Result r = RunCtl({"--simulate", "--sim-faults", "unplug:14@10", "monitor", "--tick-ms",
                             "0", "--ticks", "12", "--restart-after", "2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> out = Lines(r.out);
    std::vector<std::string> status;
    for (const auto& l : out)
        if (l.rfind("TICK ", 0) != 0) status.push_back(l);
    EXPECT_EQ(status,
              (std::vector<std::string>{"Запуск...", "Ошибка связи", "ALARM link Ошибка связи",
                                        "Запуск...", "CLEAR link", "Остановлен"}))
        << r.out;
    std::size_t restart = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] == "ALARM link Ошибка связи") restart = i + 1;
    ASSERT_GT(restart, 0u);
    ASSERT_LT(restart + 1, out.size());
    EXPECT_EQ(out[restart], "Запуск...");
    EXPECT_EQ(out[restart + 1].rfind("TICK ", 0), 0u) << r.out;
}

// Usage errors: exit 2, nothing on stdout, no log and no file of any kind written.
TEST_F(MonitorProgram, UsageErrorsWriteNothing) {
    WriteProfile();
    const std::string profileText = Slurp(profile_);
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--simulate", "monitor", "--level", "1"}, "--level needs --log"},
        {{"--simulate", "monitor", "--params"}, "--params needs --log"},
        {{"--simulate", "monitor", "--force"}, "--force needs --log"},
        {{"--simulate", "monitor", "--preset", "8", "--log", log_}, "--preset"},
        {{"--simulate", "monitor", "--preset", "-1", "--log", log_}, "--preset"},
        {{"--port", dir_ / "tty", "--simulate", "monitor", "--log", log_}, "--port"},
        {{"--simulate", "monitor", "--log", log_, "--bogus"}, "bogus"},
        {{"--simulate", "monitor", "--log", log_, "--off-timeout", "-1"}, "--off-timeout"},
        {{"--simulate", "monitor", "--log", log_, "--off-timeout", "1.5"}, "--off-timeout"},
        // Found once the profile is read: the port's settings are not saved either.
        {{"--port", dir_ / "tty", "--profile", profile_, "monitor", "--heater", "--log", log_},
         "--heater"},
        {{"--port", dir_ / "tty", "--profile", profile_, "monitor", "--preset", "1", "--log", log_},
         "Недопустимое имя"},
        {{"--port", dir_ / "tty", "--profile", profile_, "monitor", "--preset", "2", "--log", log_},
         "Недопустимое имя"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Result r = RunCtl(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(Exists(log_));
        EXPECT_EQ(Slurp(profile_), profileText);
    }
    EXPECT_FALSE(Exists(dir_ / "KR7052")) << "the user profile was written";
}
