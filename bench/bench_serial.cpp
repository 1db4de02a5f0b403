// The real serial driver over a pseudo-terminal, against kr52-sim in a process of its own (9600
// bit/s reply pacing, as a box answers):
//   BM_TickPty    one whole monitoring tick, both loops regulating, back to back: the time
//                 column is the CPU of the tick's thread (kernel included) per tick; counters
//                 wakeups (context switches of that thread) and wall_ms per tick. Target: at most
//                 half the CPU of a driver that wakes for every byte.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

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
    SimProcess() {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        char exe[] = KR52_SIM_PATH;
        char quiet[] = "--quiet", start[] = "--start", reflux[] = "reflux";
        char* argv[] = {exe, quiet, start, reflux, nullptr};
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

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

long ThreadSwitches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

void BM_TickPty(benchmark::State& state) {
    SimProcess sim;
    if (sim.Device().empty()) return state.SkipWithError("kr52-sim did not start");
    MemoryProfileStore profile;
    RS232 port(profile, std::make_unique<QSerialPortDriver>());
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
    long switches = 0;
    const auto w0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const long s0 = ThreadSwitches();
        const double t0 = ThreadCpuSeconds();
        c.MonitorTick(kMonitorTimerId);
        state.SetIterationTime(ThreadCpuSeconds() - t0);
        switches += ThreadSwitches() - s0;
        if (c.iLinkRetries != 3) {
            state.SkipWithError("the link failed");
            break;
        }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    const double n = static_cast<double>(state.iterations());
    state.counters["wakeups"] = switches / n;
    state.counters["wall_ms"] = wall * 1000 / n;
    f.Check[IDC_MONITOR] = 0;
    c.OnMonitorSwitch();
}
BENCHMARK(BM_TickPty)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // QSerialPort expects one
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
