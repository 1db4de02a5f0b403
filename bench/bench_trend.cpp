// The history and the log reader: appending a tick, the points of a 24-hour range at 1500
// pixels, parsing a 24-hour level-2 log (78 545 records).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "controller/Cp1251.h"
#include "controller/DataLog.h"
#include "trend/History.h"
#include "trend/LogReader.h"

namespace {

constexpr int kDayTicks = 78545;

TickRecord Tick(int i) {
    TickRecord r;
    r.kind = TickRecord::Kind::Tick;
    r.Time = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(1798000000000LL + i * 1100LL));
    r.iTickNum = i + 1;
    r.TBak = 80 + 5 * std::sin(i * 0.001);
    r.PBak = 1.2 + 0.1 * std::sin(i * 0.01);
    r.TDef = 78 + std::sin(i * 0.003);
    r.TCol = 78.4 + std::sin(i * 0.002);
    r.PowBak = (i * 7) % 100;
    r.PowCol = i % 10 < 3 ? 100 : 0;
    r.bMonitoring = true;
    r.dBakTMax = 98;
    return r;
}

const History& Day() {
    static History h = [] {
        History d;
        for (int i = 0; i < kDayTicks; ++i) d.OnTickRecord(Tick(i));
        return d;
    }();
    return h;
}

void BM_AppendTick(benchmark::State& state) {
    std::vector<TickRecord> ticks;
    for (int i = 0; i < kDayTicks; ++i) ticks.push_back(Tick(i));
    History h;
    std::size_t i = 0;
    for (auto _ : state) {
        if (i == ticks.size()) {  // a day's ticks, then a fresh history
            state.PauseTiming();
            h.Clear();
            i = 0;
            state.ResumeTiming();
        }
        h.OnTickRecord(ticks[i++]);
    }
}
BENCHMARK(BM_AppendTick);

void BM_Query24hAt1500px(benchmark::State& state) {
    const History& h = Day();
    std::vector<std::vector<TrendPoint>> out;
    std::size_t points = 0;
    for (auto _ : state) {
        h.Query(kTBak, h.FirstTime(), h.LastTime(), 1500, out);
        points = out.empty() ? 0 : out[0].size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["points"] = double(points);
    state.counters["history_MB"] = h.MemoryBytes() / 1e6;
}
BENCHMARK(BM_Query24hAt1500px)->Unit(benchmark::kMicrosecond);

void BM_Parse24hLevel2Log(benchmark::State& state) {
    std::string text = LogStartLine(1798000000) + LogHeader(2);
    for (int i = 0; i < kDayTicks; ++i) {
        const TickRecord r = Tick(i);
        PidLog bak{r.PBak, 1.2, r.PBak - 1.2, 3.5, 40.25, -0.5, double(r.PowBak)};
        PidLog clap{r.TDef, 78.5, 0.25, 1, 2, 3, 4};
        BrezLog brez{1, r.PowCol ? 1 : 0, i % 10, 0.3};
        text += LogRecord(2, r.iTickNum, r.TBak, r.PBak, r.TDef, r.TCol, r.PowBak, r.PowCol, bak,
                          clap, brez);
    }
    text += LogStopLine(1798000000 + 86400);
    std::string bytes;
    for (char c : Utf8ToCp1251(text)) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    LogFile log;
    for (auto _ : state) {
        ParseLog(bytes, log);
        benchmark::DoNotOptimize(log.Runs.data());
    }
    state.counters["records"] = double(log.Runs.empty() ? 0 : log.Runs[0].Records());
    state.counters["MB"] = bytes.size() / 1e6;
}
BENCHMARK(BM_Parse24hLevel2Log)->Unit(benchmark::kMillisecond);

}  // namespace
