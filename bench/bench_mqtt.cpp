// What publishing over MQTT adds to a tick: one whole tick in-process against the simulated
// column, both loops regulating, level-2 log to /dev/null (as BM_TickCpu with log=1), with
//   mode 0  no publisher (the reference)
//   mode 1  the listener formatting into a publisher that drops the messages (the JSON alone)
//   mode 2  the Mosquitto client connected to a broker of its own on 127.0.0.1 (the whole cost;
//           the process-CPU variant adds what the network threads spend)
//   mode 3  the Mosquitto client with nothing listening at its port (the broker unreachable)
// sent_per_tick says how many messages went to the library per tick: back to back, the queue may
// keep only the latest state of several ticks, so a figure near 1 means the cost is per message.
// Targets: < 30 us CPU more per tick than mode 0; mode 3's wall time per tick that of mode 0.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "alarms/AlarmLifecycle.h"
#include "bench/BenchRig.h"
#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "remote/MqttMonitor.h"
#include "remote/MqttSession.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"
#include "tests/support/LoopbackPort.h"

extern char** environ;

namespace {

struct DropPublisher : Publisher {
    // The payload is made here, as the sender would.
    void Publish(const MqttMessage& m) override { benchmark::DoNotOptimize(m.Text()); }
};

int FreePort() { return FreeLoopbackPort(); }

// A broker of the benchmark's own on 127.0.0.1, ended with it.
class Broker {
public:
    Broker() : port_(FreePort()) {
        const std::string conf = "/tmp/kr52-bench-mqtt-" + std::to_string(getpid()) + ".conf";
        std::ofstream(conf) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n";
        const char* exe = "/usr/sbin/mosquitto";
        char* argv[] = {const_cast<char*>(exe), const_cast<char*>("-c"),
                        const_cast<char*>(conf.c_str()), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, exe, &fa, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        unlink(conf.c_str());
    }
    ~Broker() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return pid_ > 0; }
    int Port() const { return port_; }

private:
    int port_;
    pid_t pid_ = -1;
};

void Ticks(benchmark::State& state, TickRig& rig) {
    for (auto _ : state) {
        rig.c->MonitorTick(kMonitorTimerId);
        if (rig.c->iLinkRetries != 3) {
            state.SkipWithError("the link failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TickMqtt(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    TickRig rig({.bLog = true});
    if (mode == 0) return Ticks(state, rig);
    if (mode == 1) {
        DropPublisher drop;
        MqttMonitor monitor(drop, "bench", false);
        rig.c->AddTickListener(&monitor);
        Ticks(state, rig);
        rig.c->RemoveTickListener(&monitor);
        return;
    }
    std::unique_ptr<Broker> broker;
    int port = FreePort();  // mode 3: nothing listens there
    if (mode == 2) {
        broker = std::make_unique<Broker>();
        if (!broker->Running()) return state.SkipWithError("no mosquitto broker");
        port = broker->Port();
    }
    MqttRunConfig config;
    std::string error;
    if (!PrepareMqtt({"mqtt://127.0.0.1:" + std::to_string(port), "bench", "", "", false}, config,
                     error))
        return state.SkipWithError(error.c_str());
    MqttSession session(config);
    AlarmLifecycle alarms;  // not on the controller: only the session's own cost is measured
    if (!session.Start(*rig.c, alarms, error)) return state.SkipWithError(error.c_str());
    if (mode == 2) {
        for (int i = 0; i < 100 && !session.Connected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!session.Connected()) return state.SkipWithError("not connected");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // discovery out of the way
    const unsigned long long sentBefore = session.Client().Sent();
    Ticks(state, rig);
    state.counters["connected"] = session.Connected() ? 1 : 0;
    // Messages sent per tick: below 1 where back-to-back ticks let the queue keep the latest.
    state.counters["sent_per_tick"] =
        static_cast<double>(session.Client().Sent() - sentBefore) / state.iterations();
    session.Stop();
}
BENCHMARK(BM_TickMqtt)->DenseRange(0, 3)->ArgName("mode")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickMqtt)
    ->DenseRange(0, 3)
    ->ArgName("mode")
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
