// The simulated box: requests it serves per second in-process, the real cost of a paced
// transaction against its wire time, and simulated hours of a run per second of CPU.
#include <benchmark/benchmark.h>

#include "sim/SimSerialDriver.h"

namespace {

std::unique_ptr<SimSerialDriver> Driver(int baud) {
    SimConfig c;
    c.iBaud = baud;
    c.start = SimStart::Reflux;
    std::string error;
    auto d = SimSerialDriver::Create(c, error);
    d->Open("sim", LineConfig(), error);
    return d;
}

// The three reads of a monitoring tick, answered at once.
void BM_RequestsInProcess(benchmark::State& state) {
    auto d = Driver(0);
    const std::uint8_t reqs[3][2] = {{0x20, 0xDF}, {0x00, 0xFF}, {0x10, 0xEF}};
    const int lens[3] = {8, 10, 10};
    std::uint8_t reply[16];
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            d->Write(reqs[i], 2, 150);
            benchmark::DoNotOptimize(d->Read(reply, lens[i], 500 + 50 * lens[i], 500));
        }
    }
    state.SetItemsProcessed(3 * state.iterations());  // items/s = requests served per second
}
BENCHMARK(BM_RequestsInProcess);

// ReadTemperatureData at 9600 bit/s: 12 bytes of 12 bits = 15 ms on the wire.
void BM_PacedTransaction9600(benchmark::State& state) {
    auto d = Driver(9600);
    const std::uint8_t req[2] = {0x10, 0xEF};
    std::uint8_t reply[10];
    for (auto _ : state) {
        d->Write(req, 2, 150);
        benchmark::DoNotOptimize(d->Read(reply, 10, 1000, 500));
    }
    state.counters["wire_ms"] = 15.0;
}
BENCHMARK(BM_PacedTransaction9600)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// One simulated hour of a run at full reflux with a moderate draw-off.
void BM_ModelHour(benchmark::State& state) {
    ColumnModel m;
    m.Start(SimStart::Reflux, 70);
    m.SetHeaterPct(70);
    m.SetValvePct(20);
    for (auto _ : state) {
        if (m.TimeS() > 12 * 3600) m.Start(SimStart::Reflux, 70);
        m.Advance(3600);
    }
    state.counters["sim_hours_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModelHour)->Unit(benchmark::kMillisecond);

}  // namespace
