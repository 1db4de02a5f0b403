// One whole monitoring tick in-process against the simulated KR7052, both loops regulating:
// three reads, the heater and valve commands, the transfers, optionally the level-2 log.
//   BM_TickCpu      no line pacing, virtual clock: the core's CPU per tick (target <= 50 us)
//   BM_TickPaced    9600 bit/s line pacing: a tick against its wire time of 46 bytes, 57.5 ms
//                   (target <= 1.05 x); the counter wire_ratio gives the ratio
//   BM_TickAll      the whole tick with every listener the window and the monitor attach: the
//                   history, the alarm lifecycle with its journal (to /dev/null) and the MQTT
//                   publisher (its broker unreachable: nothing listens at its 127.0.0.1 port),
//                   level-2 log to /dev/null (target < 20 us CPU of the tick's thread).
//                   asleep:0 back to back, as above; asleep:1 the data log's writer asleep when
//                   each tick begins, as on the 1100 ms timer: the time column is then the
//                   tick thread's CPU in the tick alone (waiting for the writer to go to sleep
//                   between ticks is not counted)
//                   set:0 the window's run (run/ColumnRun as ui/MainDlg makes it: the history,
//                   the alarm lifecycle with its journal, the MQTT session), set:1 the
//                   monitor's (as tools/MonitorCommand makes it: the same without the history).
//                   The front ends' own listeners (the window's widgets, the monitor's output
//                   lines) are not core and not here.
//                   poll:1 the data log's writer looks at its queue by itself (as shipped),
//                   poll:0 it is woken for every record (the former hand-off), for comparison
//                   broker:1 the MQTT client connected to a Mosquitto broker of its own on
//                   127.0.0.1 (each state then goes out), broker:0 nothing listening there
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchRig.h"
#include "bench/MqttBroker.h"
#include "controller/Controller.h"
#include "controller/DataLog.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "remote/MqttSession.h"
#include "run/ColumnRun.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"
#include "tests/support/LoopbackPort.h"

namespace {

constexpr double kWireMs = 46 * 12 * 1000.0 / 9600;

void BM_TickCpu(benchmark::State& state) {
    TickRig rig({.bLog = state.range(0) != 0});
    for (auto _ : state) {
        rig.c->MonitorTick(kMonitorTimerId);
        if (rig.c->iLinkRetries != 3) {
            state.SkipWithError("the link failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());  // ticks per second
}
BENCHMARK(BM_TickCpu)->Arg(0)->Arg(1)->ArgName("log");

void BM_TickPaced(benchmark::State& state) {
    TickRig rig({.iBaud = 9600});
    for (auto _ : state) {
        rig.c->MonitorTick(kMonitorTimerId);
        if (rig.c->iLinkRetries != 3) {
            state.SkipWithError("the link failed");
            break;
        }
    }
    state.counters["wire_ratio"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWireMs / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickPaced)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// A loopback port with nothing listening at it.
int ClosedPort() { return FreeLoopbackPort(); }

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// The run as each program assembles it: the window's (the history, the alarm lifecycle that
// someone acknowledges) or the monitor's (no history, alarms that clear by themselves).
ColumnRunOptions ProgramRun(bool window) {
    ColumnRunOptions o;
    o.bHistory = window;
    o.Alarms.bAutoClear = !window;
    o.Alarms.JournalPath = "/dev/null";
    return o;
}

void BM_TickAll(benchmark::State& state) {
    const bool asleep = state.range(0) != 0;
    const bool window = state.range(1) == 0;
    const bool poll = state.range(2) != 0;
    std::unique_ptr<MqttBroker> broker;
    if (state.range(3) != 0) {
        broker = std::make_unique<MqttBroker>();
        if (!broker->Running()) return state.SkipWithError("no mosquitto broker");
    }
    RunRig rig(ProgramRun(window));
    Controller& c = *rig.c;
    if (!poll) c.LogHooks.iPollMs = 0;
    MqttRunConfig config;
    std::string error;
    const int port = broker ? broker->Port() : ClosedPort();
    if (!PrepareMqtt({"mqtt://127.0.0.1:" + std::to_string(port), "bench", "", "", false}, config,
                     error))
        return state.SkipWithError(error.c_str());
    if (!rig.run->StartMqtt(config, error)) return state.SkipWithError(error.c_str());
    // The log is switched on during the run, with the listeners in place.
    c.SetMonitoring(false);
    c.OpenLog(2, false);
    c.SetMonitoring(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first connect tried
    if (broker && !rig.run->Mqtt()->Connected())
        return state.SkipWithError("not connected to the broker");
    for (auto _ : state) {
        if (asleep) {
            // Manual time: the tick thread's CPU in the tick alone.
            c.DataFile->Flush(1000);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            const double t0 = ThreadCpuSeconds();
            rig.run->Tick();
            state.SetIterationTime(ThreadCpuSeconds() - t0);
        } else {
            rig.run->Tick();
        }
        if (c.iLinkRetries != 3 || !c.DataFile) {
            state.SkipWithError("the link or the log failed");
            break;
        }
    }
    state.counters["history"] = static_cast<double>(window ? rig.run->Trend()->Size() : 0);
}
BENCHMARK(BM_TickAll)
    ->ArgsProduct({{0}, {0, 1}, {1}, {0}})
    ->ArgNames({"asleep", "set", "poll", "broker"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAll)
    ->ArgsProduct({{1}, {0, 1}, {0, 1}, {0}})
    ->ArgNames({"asleep", "set", "poll", "broker"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAll)
    ->ArgsProduct({{1}, {0, 1}, {1}, {1}})
    ->ArgNames({"asleep", "set", "poll", "broker"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
