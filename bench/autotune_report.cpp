// The auto-tuner on the simulated column: the column's step and relay figures, then for each of
// the three loops the experiment and a 4-hour run with the tuned coefficients against the same
// run with the defaults, then the draw-off's figures over eight seeds. The README's tuning
// section quotes them.
//   build/default/bench/autotune_report [--seed N]
//   build/default/bench/autotune_report --conditions [--loop L] [--condition N] [--grid N]
//                                       [--span F] (the grid's factors from 1/F to F; 4)
//                                       [--check-sim NAME=VALUE] (the 4-hour checks only)
//                                       [--seeds LIST] (e.g. 4-6 or 1,5; 1-3)
//                                       [--rule amigo|simc|tyreus-luyben|ziegler-nichols|
//                                               short-integral]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/TuneScenario.h"

using namespace tune;

namespace {

using tune::Loop;  // the scenarios, not the controller's loops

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

// The conditions the tuner is checked under: simulated disturbances, the relay's step, load
// steps during the 4-hour check, an output limit below what the setpoint needs.
struct Condition {
    const char* name;
    SimOptions sim;
    double stepPct = 20.0;
    bool loadSteps = false;
    bool limit80 = false;    // an output limit below what the setpoint needs: must refuse
    bool mayRefuse = false;  // may finish or refuse with a reason, never relay for hours
};

const std::vector<Condition>& Conditions() {
    static const std::vector<Condition> c = {
        {"nominal", {}},
        {"pressure noise x2", {{"sim-press-noise", "2"}}},
        {"--autotune-step 10", {}, 10.0},
        {"slow vapour (lag x2, dead 20 s)", {{"sim-vapour-lag", "2"}, {"sim-vapour-dead", "20"}}},
        {"plate hold-up x2", {{"sim-holdup", "2"}}},
        {"load steps in the check", {}, 20.0, true},
        {"output limit below the need", {}, 20.0, false, true},
        {"pressure noise x3", {{"sim-press-noise", "3"}}, 20.0, false, false, true},
        {"thermometer noise 0.1 K", {{"sim-thermo-noise", "2.5"}}, 20.0, false, false, true},
    };
    return c;
}

// One loop under one condition on one seed: the experiment, then where it finished the 4-hour
// check with the proposal against a 9 x 9 grid of PI coefficients (K_Prop and K_Int each times
// 4^(i/4 - 1), i = 0..8) on the same run and seed, and the cold-start overshoot (the heater's
// loops) with the proposal and with its conditional integration off.
void ConditionRow(Loop loop, const Condition& cond, std::uint32_t seed, int grid, double span,
                  TuneRule rule, const SimOptions& checkOnly) {
    AutoTuneOptions o;
    o.dStepPct = cond.stepPct;
    o.rule = rule;
    std::unique_ptr<Rig> rig;
    if (cond.limit80) {
        // A limit below what the setpoint needs: the pressure at 2050 (about 83 % of the heater)
        // under a limit of 80 %; the tank and the column under a limit of 5 % (they need about
        // 8 % and 20 %).
        rig = MakeRig(loop, seed, cond.sim);
        PidData* pid = rig->c->LoopPid(LoopOf(loop));
        if (loop == Loop::Pressure) {
            rig->c->Form.Text[IDC_BAK_PARAM] = "2050";
            rig->c->OnBakEnable();
            pid = rig->c->LoopPid(LoopOf(loop));
            pid->dOutHLim = 80.0;
        } else if (loop == Loop::TankTemperature) {
            pid->dOutHLim = 5.0;
        } else {
            pid->dOutHLim = 5.0;
        }
    } else {
        rig = MakeRig(loop, seed, cond.sim);
    }
    const Experiment e = RunExperiment(*rig, loop, o);
    std::printf("%-24s | %-32s | %u | ", LoopName(loop), cond.name, seed);
    if (!e.bDone) {
        std::printf(
            "%s after %.0f s waiting + %.0f s relay: %s (noise %.3g, dead band %.3g, "
            "step %.3g)\n",
            e.bRefused ? "REFUSED" : "ABORTED", e.dWaitS, e.dElapsedS, e.AbortReason.c_str(),
            e.dNoise, e.dHysteresis, e.dStep);
        return;
    }
    // The check's column: the condition's, and what is asked for the check alone (the sensor's
    // noise taken out, for one: what the error is made of).
    SimOptions check = cond.sim;
    check.insert(check.end(), checkOnly.begin(), checkOnly.end());
    const RunFigures tuned =
        RunFourHours(loop, &e.Proposed, seed, false, check, CheckLoad{cond.loadSteps});
    double best = 1e300, bestP = 0, bestI = 0;
    for (int i = 0; i < grid; ++i)
        for (int j = 0; j < grid; ++j) {
            PidCoefficients k = e.Proposed;
            const double fp = std::pow(span, 2.0 * i / (grid - 1) - 1.0);
            const double fi = std::pow(span, 2.0 * j / (grid - 1) - 1.0);
            k.K_Prop *= fp, k.K_Int *= fi;
            const RunFigures g =
                RunFourHours(loop, &k, seed, false, check, CheckLoad{cond.loadSteps});
            if (g.dIae < best) best = g.dIae, bestP = fp, bestI = fi;
        }
    // The output held where the regulator was handed over (no proportional, no integral): what
    // the value does with nothing regulating it, the floor of an IAE that only noise makes.
    PidCoefficients held = e.Proposed;
    held.K_Prop = held.K_Int = held.K_Dif = 0;
    const RunFigures open =
        RunFourHours(loop, &held, seed, false, check, CheckLoad{cond.loadSteps});
    std::printf(
        "done in %.0f min (noise %.3g, over the experiment %.3g, dead band %.3g, step %.3g %%), "
        "model K=%.4g L=%.0fs "
        "T=%.0fs rule=%s, K_Prop %.4g K_Int "
        "%.4g dFilterT %.4g; IAE %.4g, grid best %.4g at K_Prop x%.2f K_Int x%.2f: ratio %.2f%s; "
        "output held: IAE %.4g; output sd %.1f %%%s",
        (e.dWaitS + e.dElapsedS) / 60, e.dNoise, e.dRelayNoise, e.dHysteresis, e.dStep, e.Model.K,
        e.Model.L, e.Model.T, e.Rule.c_str(), e.Proposed.K_Prop, e.Proposed.K_Int,
        e.Proposed.dFilterT, tuned.dIae, best, bestP, bestI, tuned.dIae / best,
        tuned.dIae / best > 1.3 ? " (MISSED 1.3)" : "", open.dIae, tuned.dOutputSd,
        tuned.dOutputSd >= 10 ? " (MISSED 10)" : "");
    if (loop != Loop::ColumnTemperature && cond.sim.empty() && !cond.loadSteps) {
        PidCoefficients off = e.Proposed;
        off.bAntiWindup = 0;
        const double on = ColdStartOvershoot(loop, e.Proposed, seed);
        const double without = ColdStartOvershoot(loop, off, seed);
        const double target = loop == Loop::Pressure ? 100.0 : 1.0;
        std::printf("; cold start overshoot %.3g (anti-wind-up off: %.3g)%s", on, without,
                    on >= target ? " (MISSED)" : "");
    }
    std::printf("\n");
    std::fflush(stdout);
}

// "4-6", "1,5" or "1-3,7": the seeds in that order; false for anything else.
bool ParseSeeds(const char* text, std::vector<std::uint32_t>& seeds) {
    std::vector<std::uint32_t> out;
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        const unsigned long a = std::strtoul(p, &end, 10);
        if (end == p || a == 0) return false;
        unsigned long b = a;
        p = end;
        if (*p == '-') {
            b = std::strtoul(p + 1, &end, 10);
            if (end == p + 1 || b < a || b - a > 1000) return false;
            p = end;
        }
        for (unsigned long s = a; s <= b; ++s) out.push_back(static_cast<std::uint32_t>(s));
        if (*p == ',')
            ++p;
        else if (*p)
            return false;
    }
    if (out.empty()) return false;
    seeds = out;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using tune::Loop;
    // --conditions [--loop pressure|tank|top] [--condition N] [--grid N] [--rule R]: the table
    // across conditions (minutes of computing with the 9 x 9 grid; not part of the tests).
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--conditions")) {
            int only = -1, grid = 9;
            double span = 4.0;
            SimOptions checkOnly;  // --check-sim NAME=VALUE: a disturbance of the checks alone
            const char* loopName = nullptr;
            TuneRule rule = TuneRule::LoopDefault;
            std::vector<std::uint32_t> seeds = {1, 2, 3};
            for (int j = 1; j + 1 < argc; ++j) {
                if (!std::strcmp(argv[j], "--seeds") && !ParseSeeds(argv[j + 1], seeds)) {
                    std::fprintf(stderr, "autotune_report: --seeds: not a list of seeds '%s'\n",
                                 argv[j + 1]);
                    return 2;
                }
                if (!std::strcmp(argv[j], "--rule") && !ParseTuneRule(argv[j + 1], rule)) {
                    std::fprintf(stderr, "autotune_report: --rule: no rule '%s'\n", argv[j + 1]);
                    return 2;
                }
                if (!std::strcmp(argv[j], "--loop")) loopName = argv[j + 1];
                if (!std::strcmp(argv[j], "--condition")) only = std::atoi(argv[j + 1]);
                if (!std::strcmp(argv[j], "--grid")) grid = std::max(2, std::atoi(argv[j + 1]));
                if (!std::strcmp(argv[j], "--span")) span = std::max(1.0, std::atof(argv[j + 1]));
                if (!std::strcmp(argv[j], "--check-sim") && std::strchr(argv[j + 1], '=')) {
                    const std::string kv = argv[j + 1];
                    checkOnly.emplace_back("sim-" + kv.substr(0, kv.find('=')),
                                           kv.substr(kv.find('=') + 1));
                }
            }
            for (Loop loop : {Loop::Pressure, Loop::TankTemperature, Loop::ColumnTemperature}) {
                const char* n = loop == Loop::Pressure          ? "pressure"
                                : loop == Loop::TankTemperature ? "tank"
                                                                : "top";
                if (loopName && std::strcmp(loopName, n)) continue;
                for (int c = 0; c < static_cast<int>(Conditions().size()); ++c) {
                    if (only >= 0 && c != only) continue;
                    for (std::uint32_t seed : seeds)
                        ConditionRow(loop, Conditions()[c], seed, grid, span, rule, checkOnly);
                }
            }
            return 0;
        }
    std::uint32_t seed = 1;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--seed"))
            seed = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
    // --experiment tank|pressure|top SETPOINT SEED [STEP] [--sim NAME=VALUE...]: one experiment,
    // a line per half-period.
    for (int i = 1; i + 3 < argc; ++i)
        if (!std::strcmp(argv[i], "--experiment")) {
            const Loop loop = !std::strcmp(argv[i + 1], "tank")       ? Loop::TankTemperature
                              : !std::strcmp(argv[i + 1], "pressure") ? Loop::Pressure
                                                                      : Loop::ColumnTemperature;
            const std::uint32_t s = static_cast<std::uint32_t>(std::atoi(argv[i + 3]));
            // --sim NAME=VALUE (repeatable): a simulated disturbance, as `--sim-NAME VALUE`.
            SimOptions sim;
            for (int j = 1; j + 1 < argc; ++j)
                if (!std::strcmp(argv[j], "--sim") && std::strchr(argv[j + 1], '=')) {
                    const std::string kv = argv[j + 1];
                    sim.emplace_back("sim-" + kv.substr(0, kv.find('=')),
                                     kv.substr(kv.find('=') + 1));
                }
            auto rig = MakeRig(loop, s, sim);
            char setpoint[32];
            std::snprintf(setpoint, sizeof setpoint, "%g", std::atof(argv[i + 2]));
            if (loop == Loop::ColumnTemperature) {
                rig->c->Form.Text[IDC_SLIV_PARAM] = setpoint;
                rig->c->OnSlivEnable();
            } else {
                rig->c->Form.Text[IDC_BAK_PARAM] = setpoint;
                rig->c->OnBakEnable();
            }
            int half = 0;
            AutoTuneOptions eo;
            if (i + 4 < argc && std::atof(argv[i + 4]) > 0) eo.dStepPct = std::atof(argv[i + 4]);
            const Experiment e = RunExperiment(*rig, loop, eo, [&] {
                const RelayTuner* t = rig->c->pRelay;
                if (t && std::getenv("KR52_TRACE") && t->Ticks() % 55 == 0)
                    std::printf("    %5.0f s value %.3f out %.1f\n", t->Ticks() * 1.1,
                                Measured(*rig->c, loop), Output(*rig->c, loop));
                if (t && t->HalfPeriods() != half) {
                    half = t->HalfPeriods();
                    std::printf(
                        "  %3d half-periods at %5.0f s: Ku %.3g Tu %.0f s amplitude %.3g "
                        "step %.3g levels %.1f..%.1f\n",
                        half, t->Ticks() * 1.1, t->Ku(), t->TuS(), t->Amplitude(), t->StepInForce(),
                        t->Settings().dLow, t->Settings().dHigh);
                }
            });
            std::printf(
                "%s: %s, noise %.3g, hysteresis %.3g, step %.3g, waited %.0f s, took %.0f "
                "s, Ku %.3g Tu %.0f s\n",
                LoopName(loop), e.bDone ? "done" : e.AbortReason.c_str(), e.dNoise, e.dHysteresis,
                e.dStep, e.dWaitS, e.dElapsedS, e.dKu, e.dTuS);
            return e.bDone ? 0 : 1;
        }
    PressureStep();
    std::printf("\n%-28s %8s %8s %8s %7s %9s %9s %9s\n", "loop", "Ku", "Tu s", "took min", "K_Prop",
                "K_Int", "IAE tuned", "IAE deflt");
    for (Loop loop : {Loop::Pressure, Loop::TankTemperature, Loop::ColumnTemperature}) {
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
            "    relay %.0f..%.0f %%, amplitude %.3g, measurement filter %.4g ticks; tuned: output "
            "sd %.1f %%, settling %.0f "
            "min, overshoot %.3g; defaults: output sd %.1f %%, settling %.0f min, "
            "overshoot %.3g; IAE ratio %.2f\n",
            e.dLow, e.dHigh, e.dAmplitude, e.Proposed.dFilterT, tuned.dOutputSd,
            tuned.dSettleS / 60, tuned.dOvershoot, deflt.dOutputSd, deflt.dSettleS / 60,
            deflt.dOvershoot, tuned.dIae / deflt.dIae);
    }
    // The draw-off over several seeds: the margin of its figures, not one lucky run.
    std::printf("\n%s over seeds %u..%u:\n", LoopName(Loop::ColumnTemperature), seed, seed + 7);
    for (std::uint32_t s = seed; s < seed + 8; ++s) {
        auto rig = MakeRig(Loop::ColumnTemperature, s);
        const Experiment e = RunExperiment(*rig, Loop::ColumnTemperature);
        if (!e.bDone) {
            std::printf("    seed %u: aborted: %s after %.0f min\n", s, e.AbortReason.c_str(),
                        e.dElapsedS / 60);
            continue;
        }
        const RunFigures tuned = RunFourHours(Loop::ColumnTemperature, &e.Proposed, s);
        const RunFigures deflt = RunFourHours(Loop::ColumnTemperature, nullptr, s);
        std::printf(
            "    seed %u: took %.0f min, Ku %.3g, Tu %.0f s, IAE %.4g / %.4g (ratio %.2f), "
            "output sd %.1f %%\n",
            s, e.dElapsedS / 60, e.dKu, e.dTuS, tuned.dIae, deflt.dIae, tuned.dIae / deflt.dIae,
            tuned.dOutputSd);
    }
    return 0;
}
