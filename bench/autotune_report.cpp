// The auto-tuner on the simulated column: the column's step and relay figures, then for each of
// the three loops the experiment and a 4-hour run with the tuned coefficients against the same
// run with the defaults, then the draw-off's figures over eight seeds. The README's tuning
// section quotes them.
//   build/default/bench/autotune_report [--seed N]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/TuneScenario.h"

using namespace tune;

namespace {

// The pressure's answer to a heater step 70 -> 75 % at full reflux: dead time (1 % of the
// change), time constant (63 %), counts per percent.
void PressureStep() {
    ColumnModel m;
    m.Start(SimStart::Reflux, 70);
    m.SetHeaterPct(70);
    m.Advance(1800);
    const double p0 = m.State().dPressureMm * 32;
    m.SetHeaterPct(75);
    std::vector<double> p;
    for (int i = 0; i < 1800; ++i) m.Advance(1), p.push_back(m.State().dPressureMm * 32);
    const double p1 = p.back();
    double dead = -1, tau = -1;
    for (int i = 0; i < int(p.size()); ++i) {
        const double f = (p[i] - p0) / (p1 - p0);
        if (dead < 0 && f > 0.01) dead = i + 1;
        if (tau < 0 && f > 0.632) tau = i + 1 - dead;
    }
    std::printf(
        "pressure at 70 %%: %.0f counts; step to 75 %%: %.1f counts/%%, dead time %.0f s, "
        "time constant %.0f s\n",
        p0, (p1 - p0) / 5, dead, tau);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t seed = 1;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--seed"))
            seed = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
    // --experiment tank|pressure|top SETPOINT SEED: one experiment, a line per half-period.
    for (int i = 1; i + 3 < argc; ++i)
        if (!std::strcmp(argv[i], "--experiment")) {
            const Loop loop = !std::strcmp(argv[i + 1], "tank")       ? Loop::TankTemperature
                              : !std::strcmp(argv[i + 1], "pressure") ? Loop::Pressure
                                                                     : Loop::TopTemperature;
            const std::uint32_t s = static_cast<std::uint32_t>(std::atoi(argv[i + 3]));
            auto rig = MakeRig(loop, s, std::atof(argv[i + 2]));
            int half = 0;
            AutoTune* seen = nullptr;
            (void)seen;
            const Experiment e = RunExperiment(*rig, loop, AutoTuneOptions(), [&] {
                const RelayTuner* t = rig->c->pRelay;
                if (t && t->HalfPeriods() != half) {
                    half = t->HalfPeriods();
                    std::printf("  %3d half-periods at %5.0f s: Ku %.3g Tu %.0f s amplitude %.3g "
                                "step %.3g levels %.1f..%.1f\n",
                                half, t->Ticks() * 1.1, t->Ku(), t->TuS(), t->Amplitude(),
                                t->StepInForce(), t->Settings().dLow, t->Settings().dHigh);
                }
            });
            std::printf("%s: %s, noise %.3g, hysteresis %.3g, step %.3g, waited %.0f s, took %.0f "
                        "s, Ku %.3g Tu %.0f s\n",
                        LoopName(loop), e.bDone ? "done" : e.AbortReason.c_str(), e.dNoise,
                        e.dHysteresis, e.dStep, e.dWaitS, e.dElapsedS, e.dKu, e.dTuS);
            return e.bDone ? 0 : 1;
        }
    PressureStep();
    std::printf("\n%-28s %8s %8s %8s %7s %9s %9s %9s\n", "loop", "Ku", "Tu s", "took min", "K_Prop",
                "K_Int", "IAE tuned", "IAE deflt");
    for (Loop loop : {Loop::Pressure, Loop::TankTemperature, Loop::TopTemperature}) {
        auto rig = MakeRig(loop, seed);
        const Experiment e = RunExperiment(*rig, loop);
        if (!e.bDone) {
            std::printf("%-28s aborted: %s (after %.0f s, %d half-periods, Ku %.3g Tu %.0f s)\n",
                        LoopName(loop), e.AbortReason.c_str(), e.dElapsedS, e.iHalfPeriods, e.dKu,
                        e.dTuS);
            continue;
        }
        const bool trace = std::getenv("KR52_TRACE") != nullptr;
        const RunFigures tuned = RunFourHours(loop, &e.Proposed, seed, trace);
        const RunFigures deflt = RunFourHours(loop, nullptr, seed, trace);
        std::printf("%-28s %8.3g %8.0f %8.1f %7.3g %9.3g %9.4g %9.4g\n", LoopName(loop), e.dKu,
                    e.dTuS, e.dElapsedS / 60, e.Proposed.K_Prop, e.Proposed.K_Int, tuned.dIae,
                    deflt.dIae);
        std::printf(
            "    relay %.0f..%.0f %%, amplitude %.3g; tuned: output sd %.1f %%, settling %.0f "
            "min, overshoot %.3g; defaults: output sd %.1f %%, settling %.0f min, "
            "overshoot %.3g; IAE ratio %.2f\n",
            e.dLow, e.dHigh, e.dAmplitude, tuned.dOutputSd, tuned.dSettleS / 60, tuned.dOvershoot,
            deflt.dOutputSd, deflt.dSettleS / 60, deflt.dOvershoot, tuned.dIae / deflt.dIae);
    }
    // The draw-off over several seeds: the margin of its figures, not one lucky run.
    std::printf("\n%s over seeds %u..%u:\n", LoopName(Loop::TopTemperature), seed, seed + 7);
    for (std::uint32_t s = seed; s < seed + 8; ++s) {
        auto rig = MakeRig(Loop::TopTemperature, s);
        const Experiment e = RunExperiment(*rig, Loop::TopTemperature);
        if (!e.bDone) {
            std::printf("    seed %u: aborted: %s after %.0f min\n", s, e.AbortReason.c_str(),
                        e.dElapsedS / 60);
            continue;
        }
        const RunFigures tuned = RunFourHours(Loop::TopTemperature, &e.Proposed, s);
        const RunFigures deflt = RunFourHours(Loop::TopTemperature, nullptr, s);
        std::printf(
            "    seed %u: took %.0f min, Ku %.3g, Tu %.0f s, IAE %.4g / %.4g (ratio %.2f), "
            "output sd %.1f %%\n",
            s, e.dElapsedS / 60, e.dKu, e.dTuS, tuned.dIae, deflt.dIae, tuned.dIae / deflt.dIae,
            tuned.dOutputSd);
    }
    return 0;
}
