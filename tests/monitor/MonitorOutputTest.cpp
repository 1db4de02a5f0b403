// What lies outside the cycle never stops it: a standard output or error nobody reads, an alarm
// program that writes much, a FIFO where a file was expected; and the alarm program inherits no
// descriptor of ours. `kr52ctl monitor` as a program, and RunMonitor in-process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "platform/QSettingsProfileStore.h"
#include "tests/monitor/MonitorFixture.h"
#include "tests/support/FakeKr7052.h"
#include "tests/support/FakeSerialDriver.h"
#include "tools/MonitorCommand.h"

using namespace monitor_test;

namespace {

std::vector<std::string> Ctl(std::vector<std::string> args) {
    args.insert(args.begin(), KR52CTL_PATH);
    return args;
}

void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

// "the standard output was blocked: N lines not written (M TICK lines)" -> N, or -1.
long long BlockedLines(const std::string& err) {
    std::smatch m;
    static const std::regex re(
        R"(kr52ctl: monitor: the standard output was blocked: (\d+) lines not written \((\d+) TICK lines\))");
    return std::regex_search(err, m, re) ? std::stoll(m[1]) : -1;
}

// kr52-sim on a pseudo-terminal; stopped with SIGTERM at the end.
struct SimOnPty {
    Child sim;
    std::string pty;
    explicit SimOnPty(const ScratchDir& dir)
        : sim({KR52_SIM_PATH, "--baud", "0", "--quiet", "--start", "reflux"}, dir / "sim.err") {
        EXPECT_TRUE(sim.Started());
        EXPECT_TRUE(sim.ReadLine(pty));
    }
    ~SimOnPty() {
        ::kill(sim.Pid(), SIGTERM);
        EXPECT_EQ(sim.Wait(), 0);
    }
};

}  // namespace

// The reader of stdout stops after two TICK lines, the run going on for 3000 ticks back to back
// against kr52-sim (the data log then waits for its disk rather than lose a record): every tick
// still reaches the box, its record in the log, while nobody reads. Once reading resumes, what
// came through is in order, the status lines all there, and the lines dropped are counted on
// stderr: the count and the lines read add up to all that was written. Exit 1.
TEST(MonitorOutput, AStalledStdoutNeverStopsTheTicks) {
    ScratchDir dir;
    SimOnPty box(dir);
    const std::string log = dir / "run.txt";
    const int ticks = 3000;
    Child ctl(Ctl({"--port", box.pty, "--profile", dir / "profile.ini", "monitor", "--log", log,
                   "--tick-ms", "0", "--ticks", std::to_string(ticks)}),
              dir / "err");
    ASSERT_TRUE(ctl.Started());
    std::string line, out;
    int seen = 0;
    while (seen < 2 && ctl.ReadLine(line)) {
        out += line + "\n";
        if (line.rfind("TICK ", 0) == 0) ++seen;
    }
    ASSERT_EQ(seen, 2) << out;
    // Nobody reads now; the pipe takes about 800 lines and the queue 1024. The wait is a guard.
    for (int i = 0; i < 6000 && Slurp(log).find("Stop: ") == std::string::npos; ++i)
        ::usleep(10000);
    ASSERT_EQ(ParseSingleRunLog(Slurp(log)).records.size(), static_cast<std::size_t>(ticks))
        << "the ticks stopped while stdout was not read";
    out += ctl.ReadRest();
    EXPECT_EQ(ctl.WaitFor(60), 1);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Запуск...");
    EXPECT_EQ(lines.back(), "Остановлен");
    const std::vector<std::string> got = TickLines(out);
    EXPECT_LT(got.size(), static_cast<std::size_t>(ticks));
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_LT(TickField(got[i - 1], "TICK"), TickField(got[i], "TICK"));
    const std::string err = Slurp(dir / "err");
    EXPECT_EQ(BlockedLines(err), ticks - static_cast<long long>(got.size())) << err;
}

// Neither stdout nor stderr is ever read, and the alarm program floods its output: the run still
// ends after all its ticks, the loops switched off and confirmed by the box, exit 1.
TEST(MonitorOutput, OutputNobodyReadsNeverHoldsUpTheSwitchOff) {
    ScratchDir dir;
    const std::string profile = dir / "profile.ini";
    {
        QSettingsProfileStore ini(QString::fromStdString(profile));
        WriteRegulatingPreset(ini, 0, "Отбор тела");
    }
    const std::string flood = dir / "flood.sh";
    WriteScript(flood,
                "head -c 3000000 /dev/zero | tr '\\0' 'x'\n"
                "head -c 3000000 /dev/zero | tr '\\0' 'y' >&2\n"
                "echo done > '" +
                    dir / "flood.done" + "'\n");
    SimOnPty box(dir);
    const std::string& pty = box.pty;
    const std::string log = dir / "run.txt";
    const int ticks = 1500;
    {
        // The dephlegmator's limit below its reading: an alarm at once, the program run. Back to
        // back: the data log waits for its disk rather than lose a record.
        Child ctl(Ctl({"--port", pty, "--profile", profile, "monitor", "--preset", "0", "--heater",
                       "--draw-off", "--set", "dSlivTDefMax=30", "--log", log, "--tick-ms", "0",
                       "--ticks", std::to_string(ticks), "--on-alarm", flood}),
                  "");
        ASSERT_TRUE(ctl.Started());
        EXPECT_EQ(ctl.WaitFor(90), 1);
    }
    EXPECT_EQ(ParseSingleRunLog(Slurp(log)).records.size(), static_cast<std::size_t>(ticks));
    EXPECT_TRUE(Exists(dir / "flood.done")) << "the alarm program could not write its output";
    const Result power =
        monitor_test::Run(Ctl({"--port", pty, "--profile", profile, "read-power"}), dir / "e");
    ASSERT_EQ(power.status, 0) << power.err;
    EXPECT_EQ(power.out.rfind("0 0 ", 0), 0u) << "heater and valve channels: " << power.out;
}

// In-process: stdout blocks from the first line to the 1300th tick, each of which reaches
// the box; the ALARM and CLEAR lines that come meanwhile take the place of waiting TICK lines and
// come through, the TICK lines that found no room are counted once stdout takes lines again, and
// the count and the lines written add up to every tick.
TEST(MonitorOutput, TickLinesGiveWayToAlarmLines) {
    MemoryProfileStore profile;
    FakeKr7052 box;
    // Shared with the writer threads, which a broken queue could leave behind the test.
    struct Outputs {
        std::mutex m;
        std::condition_variable cv;
        bool stalled = true, releasedByTest = false;
        std::string out, err;
    };
    auto st = std::make_shared<Outputs>();
    int requests = 0, tick = 0, requestsWhileStalled = 0;
    auto drv = std::make_unique<FakeSerialDriver>();
    drv->SetResponder([&](const FakeKr7052::Bytes& req) {
        ++requests;
        if (!req.empty() && (req[0] >> 4) == 1) {  // the temperature block: once a tick
            ++tick;
            box.Temp.Temp[0] = (tick >= 1100 && tick < 1200 ? 79 : 70) * 16;
            if (tick == 1300) {
                requestsWhileStalled = requests;
                std::lock_guard<std::mutex> lk(st->m);
                st->stalled = false;
                st->cv.notify_all();
            }
        }
        return box.Answer(req);
    });
    RS232 port(profile, std::move(drv));
    port.bSaveDisabled = true;
    Kr52hrd hrd(&port);

    LineSink outSink = [st](const std::string& text, int&) {
        std::unique_lock<std::mutex> lk(st->m);
        if (st->stalled)  // the guard only keeps a broken queue from hanging the test
            st->releasedByTest =
                st->cv.wait_for(lk, std::chrono::seconds(10), [&] { return !st->stalled; });
        st->out += text;
        return true;
    };
    LineSink errSink = [st](const std::string& text, int&) {
        std::lock_guard<std::mutex> lk(st->m);
        st->err += text;
        return true;
    };
    MonitorOptions o;
    o.iTickMs = 0;  // back to back, not on a virtual clock: a queue of 1024 lines, no waiting
    o.iTicks = 1500;
    o.AlarmLogPath = "/dev/null";
    const int status = RunMonitor(o, hrd, profile, outSink, errSink);
    EXPECT_EQ(status, 1);
    EXPECT_GE(requestsWhileStalled, 3 * 1300 - 2);  // the three blocks read at each tick
    std::lock_guard<std::mutex> lk(st->m);
    EXPECT_TRUE(st->releasedByTest) << "a tick waited for stdout";
    const std::string& out = st->out;
    const std::string& err = st->err;
    const std::size_t alarm = out.find("\nALARM TDef Тдеф 79.00 >= 78.60\n");
    EXPECT_NE(alarm, std::string::npos);
    EXPECT_NE(out.find("\nCLEAR TDef\n", alarm), std::string::npos);
    EXPECT_EQ(Lines(out).front(), "Запуск...");
    EXPECT_EQ(Lines(out).back(), "Остановлен");
    const long long dropped = BlockedLines(err);
    EXPECT_GT(dropped, 0) << err;
    EXPECT_EQ(static_cast<long long>(TickLines(out).size()) + dropped, 1500) << err;
    EXPECT_EQ(err.find("was blocked"), err.rfind("was blocked")) << "told more than once: " << err;
}

// A FIFO for the data log with no process reading it: the open does not wait for a reader, the
// run says why and ends at once with status 1; with a reader the records go into it. A FIFO for
// the broker's password or CA file is refused (exit 2) instead of waited on.
TEST(MonitorOutput, AFifoIsNeverWaitedOn) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        Child ctl(Ctl({"--simulate", "monitor", "--log", fifo, "--force", "--tick-ms", "0",
                       "--ticks", "2"}),
                  dir / "err");
        EXPECT_EQ(ctl.WaitFor(30), 1) << "the open waited for a reader";
        const std::string err = Slurp(dir / "err");
        EXPECT_NE(err.find("Error open " + fifo), std::string::npos) << err;
        EXPECT_NE(err.find(fifo + ": no process reads this FIFO"), std::string::npos) << err;
    }
    {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        Child ctl(Ctl({"--simulate", "monitor", "--log", fifo, "--force", "--tick-ms", "0",
                       "--ticks", "2"}),
                  dir / "err");
        EXPECT_EQ(ctl.WaitFor(30), 0) << Slurp(dir / "err");
        char buf[4096];
        const ssize_t n = ::read(reader, buf, sizeof buf);
        ::close(reader);
        ASSERT_GT(n, 0);
        const LogRun run = ParseSingleRunLog(std::string(buf, static_cast<std::size_t>(n)));
        EXPECT_EQ(run.records.size(), 2u);
    }
    for (const char* option : {"--mqtt-password-file", "--mqtt-ca"}) {
        SCOPED_TRACE(option);
        const std::string url =
            std::string(option) == "--mqtt-ca" ? "mqtts://127.0.0.1:1" : "mqtt://u@127.0.0.1:1";
        Child ctl(Ctl({"--simulate", "monitor", "--mqtt", url, option, fifo, "--tick-ms", "0",
                       "--ticks", "2"}),
                  dir / "err");
        EXPECT_EQ(ctl.WaitFor(30), 2) << "the FIFO was waited on";
        const std::string err = Slurp(dir / "err");
        EXPECT_NE(err.find(std::string(option) + ": " + fifo + ": not a regular file"),
                  std::string::npos)
            << err;
    }
}

// The alarm program sees descriptors 0, 1 and 2 only, while the monitor holds the data log, its
// wake-up pipe and the broker client's sockets.
TEST(MonitorOutput, TheAlarmProgramInheritsNoDescriptor) {
    ScratchDir dir;
    // A broker that takes the connection and never answers: the socket stays open.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    const std::string fds = dir / "fds.sh";
    WriteScript(fds, "ls -l /proc/self/fd > '" + dir / "child.txt" + "'\nls -l /proc/$PPID/fd > '" +
                         dir / "parent.txt" + "'\n");
    const std::string log = dir / "run.txt";
    // The dephlegmator above its limit: an alarm at the first tick, a period after the start.
    const Result r =
        monitor_test::Run(Ctl({"--simulate", "--sim-start", "reflux", "monitor", "--log", log,
                               "--tick-ms", "300", "--ticks", "2", "--set", "dSlivTDefMax=30",
                               "--mqtt", url, "--on-alarm", fds, "--quiet"}),
                          dir / "err");
    ::close(listener);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string parent = Slurp(dir / "parent.txt");
    EXPECT_NE(parent.find(log), std::string::npos) << parent;
    EXPECT_NE(parent.find("socket:"), std::string::npos) << parent;
    EXPECT_NE(parent.find("pipe:"), std::string::npos) << parent;
    std::set<int> open;
    for (const std::string& l : Lines(Slurp(dir / "child.txt"))) {
        const std::size_t arrow = l.find(" -> ");
        if (arrow == std::string::npos) continue;
        const std::size_t name = l.rfind(' ', arrow - 1);
        open.insert(std::atoi(l.c_str() + name + 1));
    }
    // 3 is the listing's own directory.
    EXPECT_EQ(open, (std::set<int>{0, 1, 2, 3})) << Slurp(dir / "child.txt");
}
