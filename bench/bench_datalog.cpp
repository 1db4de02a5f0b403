// The data log's cost with the disk's sync taken into account.
//   BM_LogWrite       one Write() as the tick sees it (convert and queue), with the writer's sync
//                     taking 0 or 50 ms; real time per record
//   BM_LogSynced      one record written and fdatasynced to a file in /tmp, waited for: what a
//                     record costs the writer thread on this disk
//   BM_TickSlowSync   a whole tick in-process, both loops, level-2 log, with a sync of 0 or
//                     50 ms: the tick's wall time must not depend on it (records are lost
//                     instead once the queue is full; the counter `lost` says how many)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchRig.h"
#include "controller/Controller.h"
#include "controller/DataLog.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"

namespace {

std::string TempPath() {
    char tmpl[] = "/tmp/kr52-bench-log-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return tmpl;
}

DataLogHooks SlowSync(int ms) {
    DataLogHooks h;
    if (ms > 0)
        h.Sync = [ms](int fd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return ::fdatasync(fd);
        };
    return h;
}

const std::string kRecord =
    LogRecord(2, 1234, 85.5, 1142.0, 78.25, 80.5, 100, 1, PidLog{}, PidLog{}, BrezLog{});

void BM_LogWrite(benchmark::State& state) {
    const std::string path = TempPath();
    std::string error;
    auto log = DataLog::Open(path, error, SlowSync(static_cast<int>(state.range(0))));
    if (!log) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(log->Write(kRecord));
    state.counters["lost"] = static_cast<double>(log->LostRecords());
    log.reset();
    unlink(path.c_str());
}
BENCHMARK(BM_LogWrite)
    ->Arg(0)
    ->Arg(50)
    ->ArgName("sync_ms")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_LogSynced(benchmark::State& state) {
    const std::string path = TempPath();
    std::string error;
    auto log = DataLog::Open(path, error);
    if (!log) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        log->Write(kRecord);
        log->Flush(60000);
    }
    state.counters["lost"] = static_cast<double>(log->LostRecords());
    log.reset();
    unlink(path.c_str());
}
BENCHMARK(BM_LogSynced)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TickSlowSync(benchmark::State& state) {
    const int syncMs = static_cast<int>(state.range(0));
    TickRig rig({.bLog = true,
                 .LogPath = TempPath(),
                 .bBrezenhem = false,
                 .BeforeStart = [syncMs](Controller& c) { c.LogHooks = SlowSync(syncMs); }});
    Controller& c = *rig.c;
    for (auto _ : state) {
        c.MonitorTick(kMonitorTimerId);
        if (c.iLinkRetries != 3) {
            state.SkipWithError("the link failed");
            break;
        }
    }
    state.counters["lost"] = static_cast<double>(c.DataFile ? c.DataFile->LostRecords() : 0);
    c.CloseLog();
    unlink(rig.view.logPath.c_str());
}
BENCHMARK(BM_TickSlowSync)
    ->Arg(0)
    ->Arg(50)
    ->ArgName("sync_ms")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
