// The alarm lifecycle's share of a tick: its work on one record, and a whole tick in-process with
// the lifecycle attached (the budget of a tick with every listener: 20 us CPU).
//   BM_AlarmRecord       one tick record, the dephlegmator hovering at its limit
//   BM_TickWithAlarms    the level-2 log tick of bench_tick, with and without the lifecycle
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "alarms/AlarmJournal.h"
#include "alarms/AlarmLifecycle.h"
#include "bench/BenchRig.h"
#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"

namespace {

void BM_AlarmRecord(benchmark::State& state) {
    AlarmLifecycle life([] {});
    TickRecord r;
    r.kind = TickRecord::Kind::Tick;
    r.bMonitoring = true;
    r.dBakTMax = 98;
    r.dSlivTDefMax = 78.6;
    r.dSlivTColMax = 95;
    r.TBak = 90;
    r.TCol = 80;
    int i = 0;
    for (auto _ : state) {
        r.iTickNum = ++i;
        r.TDef = (i & 1) ? 78.65 : 78.5;
        life.OnTickRecord(r);
        benchmark::DoNotOptimize(life.AnyUnacknowledged());
    }
}
BENCHMARK(BM_AlarmRecord);

void BM_TickWithAlarms(benchmark::State& state) {
    TickRig rig({.bLog = true});
    Controller& c = *rig.c;
    AlarmLifecycle life([&c] { c.RequestBeep(); });
    AlarmJournal journal("/dev/null", {});
    life.AddListener(&journal);
    if (state.range(0)) c.AddTickListener(&life);
    for (auto _ : state) {
        c.MonitorTick(kMonitorTimerId);
        if (c.iLinkRetries != 3) {
            state.SkipWithError("the link failed");
            break;
        }
    }
    c.RemoveTickListener(&life);
}
BENCHMARK(BM_TickWithAlarms)->Arg(0)->Arg(1)->ArgName("alarms");

}  // namespace
