// The run program on the simulated column (virtual clock, seeds 1-8): a cold 30 L charge at 40 %
// run to its end with the default program, each fraction in its own receiver. Prints per seed
// what went where, the volume estimate's error, when the end was found and the wall time.
//   program_report [SEEDS] [--disturbed] [--trace] [--default-cuts] [--flood-kw KW] [KEY=VALUE ...]
// --trace: a line a minute (stage, temperatures, pressure, powers, the tank's strength).
// --disturbed: pressure noise doubled, a -10 % mains step half an hour into the body and an air
// pressure drift of 15 hPa over eight hours. --default-cuts: the profile's default cut limits
// (else 99.5 degC each). --flood-kw: a column that floods at KW of vapour. KEY=VALUE: a change of
// the default program (as kr52ctl program set).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/ProgramRun.h"
#include "program/ProgramStore.h"

namespace {

struct Row {
    double headsLight = 0, bodyLight = 0, bodyHeavy = 0, tailsHeavy = 0, bodyAbv = 0,
           bodyEthanol = 0, volErr[3] = {0, 0, 0}, endLagMin = 0, hours = 0, wallS = 0;
    bool allOff = false;
    std::string end;
};

bool gTrace = false;
bool gDefaultCuts = false;
double gFloodKW = 0;
RunProgram gProgram = DefaultProgram();

Row RunOne(unsigned seed, bool disturbed) {
    ProgramRunOptions o;
    o.iSeed = seed;
    o.bDisturbed = disturbed;
    o.bDefaultCuts = gDefaultCuts;
    o.dFloodKW = gFloodKW;
    ProgramSimRun sr(gProgram, o);
    ColumnModel& model = sr.Model();
    Controller& c = sr.Ctl();
    ProgramRunner& run = *sr.run;
    AlarmLifecycle& alarms = sr.alarms;
    double tankLowS = -1, endS = -1;
    const auto w0 = std::chrono::steady_clock::now();
    sr.Run([&] {
        const double virtS = sr.dVirtS;
        if (tankLowS < 0 && model.State().dTankAbv < 1.5) tankLowS = virtS;
        if (gTrace && static_cast<long long>(virtS / 1.1) % 55 == 0) {
            const ColumnState& st = model.State();
            std::printf(
                "  %6.1f min %-13s top %.2f col %.2f tank %.2f P %.0f heater %d valve %d "
                "vapour %.0f W tank %.2f %% flooded %.2f\n",
                virtS / 60, StageKindName(run.Program().Stages[run.StageIndex()].Kind), c.TDef,
                c.TCol, c.TBak, c.PBak, c.PowBak, c.PowCol, st.dVapourW, st.dTankAbv, st.dFlooded);
        }
    });
    endS = sr.dVirtS;
    Row r;
    r.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    const Impurities& imp = model.Impurity();
    auto rec = [&](int stage) {
        const auto& v = imp.Receivers();
        return stage < static_cast<int>(v.size()) ? v[stage] : Receiver{};
    };
    const Receiver heads = rec(2), body = rec(3), tails = rec(4);
    const double ethanolCharge = model.Params().dChargeL * model.Params().dAbv / 100.0;
    r.headsLight = 100 * heads.dLightMl / imp.LightChargeMl();
    r.bodyLight = 100 * body.dLightMl / imp.LightChargeMl();
    r.bodyHeavy = 100 * body.dHeavyMl / imp.HeavyChargeMl();
    r.tailsHeavy = 100 * tails.dHeavyMl / imp.HeavyChargeMl();
    r.bodyAbv = body.dVolumeL > 0 ? 100 * body.dEthanolL / body.dVolumeL : 0;
    r.bodyEthanol = 100 * body.dEthanolL / ethanolCharge;
    const Receiver f[3] = {heads, body, tails};
    for (int i = 0; i < 3; ++i) {
        const double est = run.StageVolumeMl(i + 2);
        r.volErr[i] = f[i].dVolumeL > 0 ? 100 * (est / 1000.0 - f[i].dVolumeL) / f[i].dVolumeL : 0;
    }
    r.endLagMin = tankLowS >= 0 ? (endS - tankLowS) / 60.0 : -(endS) / 60.0;
    r.hours = endS / 3600.0;
    r.allOff = run.SwitchOffDone().AllConfirmed();
    r.end = run.EndReason();
    for (const AlarmEvent& e : alarms.Events())
        if (e.Event == AlarmEvent::Type::Alarm) std::printf("  %s\n", AlarmEventLine(e).c_str());
    std::printf(
        "  volumes mL: heads %.0f (model %.0f) body %.0f (model %.0f) tails %.0f (model %.0f)"
        "; tank %.2f %% at the end\n",
        run.StageVolumeMl(2), heads.dVolumeL * 1000, run.StageVolumeMl(3), body.dVolumeL * 1000,
        run.StageVolumeMl(4), tails.dVolumeL * 1000, model.State().dTankAbv);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 8;
    bool disturbed = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--disturbed"))
            disturbed = true;
        else if (!std::strcmp(argv[i], "--trace"))
            gTrace = true;
        else if (!std::strcmp(argv[i], "--default-cuts"))
            gDefaultCuts = true;
        else if (!std::strcmp(argv[i], "--flood-kw") && i + 1 < argc)
            gFloodKW = std::atof(argv[++i]);
        else if (const char* eq = std::strchr(argv[i], '=')) {
            std::string error;
            if (!SetProgramValue(gProgram,
                                 std::string(argv[i], static_cast<std::size_t>(eq - argv[i])),
                                 eq + 1, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 2;
            }
        } else
            seeds = std::atoi(argv[i]);
    }
    std::printf("tank boiling point at 1.5 %% by volume: %.2f degC\n",
                ColumnModel::BoilingPointAbv(1.5));
    std::printf(
        "seed | heads light %% | body light %% | body heavy %% | tails heavy %% | body abv %% "
        "| body ethanol %% | vol err h/b/t %% | end after tank<1.5%% min | hours | end | "
        "off | wall s\n");
    for (int s = 1; s <= seeds; ++s) {
        const Row r = RunOne(static_cast<unsigned>(s), disturbed);
        std::printf(
            "%d | %.1f | %.2f | %.2f | %.1f | %.2f | %.1f | %.1f/%.1f/%.1f | %.1f | %.2f | "
            "%s | %s | %.2f\n",
            s, r.headsLight, r.bodyLight, r.bodyHeavy, r.tailsHeavy, r.bodyAbv, r.bodyEthanol,
            r.volErr[0], r.volErr[1], r.volErr[2], r.endLagMin, r.hours, r.end.c_str(),
            r.allOff ? "yes" : "NO", r.wallS);
    }
    return 0;
}
