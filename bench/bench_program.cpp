// A whole run program on the simulated column, headless, on the virtual clock: the default
// program from a cold 30 L charge to its end (about 8 simulated hours; the figure per eight
// simulated hours is the target's, < 5 s).
#include <benchmark/benchmark.h>

#include "bench/ProgramRun.h"

namespace {

void BM_WholeDefaultProgram(benchmark::State& state) {
    double simS = 0, wallS = 0;
    for (auto _ : state) {
        ProgramRunOptions o;
        o.bDefaultCuts = true;
        ProgramSimRun run(DefaultProgram(), o);
        const auto t0 = std::chrono::steady_clock::now();
        run.Run();
        wallS += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        simS += run.dVirtS;
        if (!run.run->Completed()) state.SkipWithError("the program did not complete");
    }
    state.counters["sim_hours"] = simS / 3600.0 / state.iterations();
    state.counters["wall_s_per_8h"] = simS > 0 ? wallS / (simS / (8 * 3600.0)) : 0;
}
BENCHMARK(BM_WholeDefaultProgram)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
