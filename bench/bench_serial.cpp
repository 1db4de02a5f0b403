// The real serial driver over a pseudo-terminal, against kr52-sim in a process of its own (9600
// bit/s reply pacing, as a box answers):
//   BM_TickPty/driver    one whole monitoring tick, both loops regulating, back to back: the
//                 time column is the CPU of the tick's thread (kernel included) per tick, mean;
//                 counters per tick: cpu_median_us, wakeups (the thread's voluntary context
//                 switches: its sleeps and waits), preempted (involuntary ones), wall_ms and
//                 wire_x (wall time / the line's 57.5 ms). Target: at most half the CPU of
//                 BM_TickPty/every_byte, a reference driver that wakes for every byte as it
//                 comes; wire_x at most 1.05 for both.
//   BM_TickPty/driver_unpaced    the same against kr52-sim --baud 0, which answers at once: a
//                 pseudo-terminal has no wire, so the tick must not take the wire time here.
// The machine's load moves the figures; compare the two side by side, e.g.
//   bench_serial --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "platform/QSerialPortDriver.h"
#include "settings/ProfileStore.h"

extern char** environ;

namespace {

class QuietView : public View {
public:
    void MessageBox(const std::string&) override {}
    void ValidationPrompt(const std::string&, int) override {}
    void ShowPidWindow(bool) override {}
    bool AskSaveFile(const SaveFileRequest&, std::string&) override { return false; }
    void DataLogWriteFailed(const std::string&) override {}
};

// kr52-sim on a pty of its own; Device() is empty when it did not start.
class SimProcess {
public:
    explicit SimProcess(const char* baud) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        char exe[] = KR52_SIM_PATH;
        char quiet[] = "--quiet", start[] = "--start", reflux[] = "reflux", pace[] = "--baud";
        std::string speed = baud;
        char* argv[] = {exe, quiet, start, reflux, pace, speed.data(), nullptr};
        if (posix_spawn(&pid_, exe, &fa, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        FILE* f = ::fdopen(out[0], "r");
        char line[256];
        if (f && std::fgets(line, sizeof line, f)) {
            device_ = line;
            while (!device_.empty() && (device_.back() == '\n' || device_.back() == '\r'))
                device_.pop_back();
        }
        if (f) std::fclose(f);
    }
    ~SimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Device() const { return device_; }

private:
    pid_t pid_ = -1;
    std::string device_;
};

// The reference: a read that wakes at every byte, as it comes (the same time-outs).
class EveryByteDriver : public QSerialPortDriver {
public:
    int Read(std::uint8_t* buffer, int count, int totalTimeoutMs, int intervalTimeoutMs) override {
        using Clock = std::chrono::steady_clock;
        const int fd = static_cast<int>(NativeHandle());
        const Clock::time_point total = Clock::now() + std::chrono::milliseconds(totalTimeoutMs);
        Clock::time_point end = total;
        int got = 0;
        while (got < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return -1;
            const ssize_t n = ::read(fd, buffer + got, static_cast<std::size_t>(count - got));
            if (n > 0) {
                got += static_cast<int>(n);
                end = std::min(total, Clock::now() + std::chrono::milliseconds(intervalTimeoutMs));
            }
        }
        return got;
    }
};

constexpr double kWireMs = 57.5;  // the tick's 46 bytes at 12 bits each and 9600 bit/s

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct Switches {
    long voluntary = 0, involuntary = 0;
};

Switches ThreadSwitches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_nvcsw, u.ru_nivcsw};
}

template <class Driver, bool paced = true>
void BM_TickPty(benchmark::State& state) {
    SimProcess sim(paced ? "9600" : "0");
    if (sim.Device().empty()) return state.SkipWithError("kr52-sim did not start");
    MemoryProfileStore profile;
    RS232 port(profile, std::make_unique<Driver>());
    port.bSaveDisabled = true;
    port.PortDevice = sim.Device();
    Kr52hrd hrd(&port);
    QuietView view;
    Controller c(profile, &hrd, &view);
    MainForm& f = c.Form;
    f.Sel[IDC_BAK_MODE] = 3;
    f.Text[IDC_BAK_PARAM] = "95";
    f.Check[IDC_BAK_ENABLE] = 1;
    f.Sel[IDC_SLIV_MODE] = 2;
    f.Text[IDC_SLIV_PARAM] = "79";
    f.Text[IDC_SLIV_TDEFMAX] = "85";
    f.Check[IDC_SLIV_ENABLE] = 1;
    f.Check[IDC_MONITOR] = 1;
    c.OnMonitorSwitch();
    for (int i = 0; i < 3; ++i)
        c.MonitorTick(kMonitorTimerId);  // the port opened, the line settled
    Switches switches;
    std::vector<double> cpu;
    cpu.reserve(static_cast<std::size_t>(state.max_iterations));
    const auto w0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const Switches s0 = ThreadSwitches();
        const double t0 = ThreadCpuSeconds();
        c.MonitorTick(kMonitorTimerId);
        const double t1 = ThreadCpuSeconds();
        const Switches s1 = ThreadSwitches();
        state.SetIterationTime(t1 - t0);
        cpu.push_back(t1 - t0);
        switches.voluntary += s1.voluntary - s0.voluntary;
        switches.involuntary += s1.involuntary - s0.involuntary;
        if (c.iLinkRetries != 3) {
            state.SkipWithError("the link failed");
            break;
        }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    const double n = static_cast<double>(state.iterations());
    state.counters["wakeups"] = switches.voluntary / n;
    state.counters["preempted"] = switches.involuntary / n;
    state.counters["wall_ms"] = wall * 1000 / n;
    state.counters["wire_x"] = wall * 1000 / n / kWireMs;
    if (!cpu.empty()) {
        std::nth_element(cpu.begin(), cpu.begin() + cpu.size() / 2, cpu.end());
        state.counters["cpu_median_us"] = cpu[cpu.size() / 2] * 1e6;
    }
    f.Check[IDC_MONITOR] = 0;
    c.OnMonitorSwitch();
}
BENCHMARK(BM_TickPty<QSerialPortDriver>)
    ->Name("BM_TickPty/driver")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
BENCHMARK(BM_TickPty<EveryByteDriver>)
    ->Name("BM_TickPty/every_byte")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
BENCHMARK(BM_TickPty<QSerialPortDriver, false>)
    ->Name("BM_TickPty/driver_unpaced")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // QSerialPort expects one
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
