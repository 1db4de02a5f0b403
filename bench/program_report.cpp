// The run program on the simulated column (virtual clock, seeds 1-8): a cold 30 L charge at 40 %
// run to its end with the default program, each fraction in its own receiver. Prints per seed
// what went where, the volume estimate's error, when the end was found (minutes after the tank's
// 1.5 %, negative: before it), each stage's minutes, the readings at the tank's 1.5 % and the
// wall time.
//   program_report [SEEDS] [--disturbed] [--trace] [--default-cuts] [--cuts TANK/COL/TOP]
//                  [--flood-kw KW] [KEY=VALUE ...]
// --trace: a line a minute (stage, temperatures, pressure, powers, the tank's strength, where the
// light impurity is). --disturbed: pressure noise doubled, a -10 % mains step half an hour into
// the body and an air pressure drift of 15 hPa over eight hours. --default-cuts: the profile's
// default cut limits; else the README's for a run that strips the tank (100/99.8/99.8 degC) or
// --cuts. --flood-kw: a column that floods at KW of vapour. KEY=VALUE: a change of the default
// program (as kr52ctl program set).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ProgramRun.h"
#include "program/ProgramStore.h"

namespace {

struct Row {
    double headsLight = 0, bodyLight = 0, bodyHeavy = 0, tailsHeavy = 0, bodyAbv = 0,
           bodyEthanol = 0, volErr[3] = {0, 0, 0}, endLagMin = 0, hours = 0, wallS = 0;
    bool allOff = false;
    std::string end;
    std::string stages;  // each stage's minutes
    // At the tank's 1.5 %: the tank's and the column's readings; over the run the highest
    // column and top readings (for the cut limits).
    double tankAtLow = 0, colAtLow = 0, colMax = 0, topMax = 0, tankRiseAtLow = 0;
};

bool gTrace = false;

// The light impurity's share of the charge in the tank, or on the plates and in the collector.
double LightIn(const ColumnModel& model, bool tank) {
    const Impurities& imp = model.Impurity();
    if (tank) return imp.TankLightMl() / imp.LightChargeMl();
    double drawn = 0;
    for (const Receiver& r : imp.Receivers()) drawn += r.dLightMl;
    return (imp.AccountedLightMl() - imp.TankLightMl() - drawn) / imp.LightChargeMl();
}
bool gDefaultCuts = false;
double gFloodKW = 0;
double gCuts[3] = {100.0, 99.8, 99.8};
RunProgram gProgram = DefaultProgram();

Row RunOne(unsigned seed, bool disturbed) {
    ProgramRunOptions o;
    o.iSeed = seed;
    o.bDisturbed = disturbed;
    o.bDefaultCuts = gDefaultCuts;
    o.dFloodKW = gFloodKW;
    o.dTankMaxC = gCuts[0];
    o.dColumnMaxC = gCuts[1];
    o.dTopMaxC = gCuts[2];
    ProgramSimRun sr(gProgram, o);
    ColumnModel& model = sr.Model();
    Controller& c = sr.Ctl();
    ProgramRunner& run = *sr.run;
    AlarmLifecycle& alarms = sr.alarms;
    double tankLowS = -1, endS = -1;
    std::vector<double> abvByMin;  // the tank's strength each minute, for an end before 1.5 %
    Row r;
    int stage = -1;
    double stageS = 0;
    auto stageDone = [&] {
        if (stage < 0) return;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%.0f", r.stages.empty() ? "" : "/",
                      (sr.dVirtS - stageS) / 60);
        r.stages += buf;
    };
    const auto w0 = std::chrono::steady_clock::now();
    sr.Run([&] {
        const double virtS = sr.dVirtS;
        if (tankLowS < 0 && model.State().dTankAbv < 1.5) {
            tankLowS = virtS;
            r.tankAtLow = c.TBak;
            r.colAtLow = c.TCol;
            r.tankRiseAtLow = run.TankC() - run.ReferenceC();
        }
        if (virtS >= 60.0 * static_cast<double>(abvByMin.size()))
            abvByMin.push_back(model.State().dTankAbv);
        if (run.StageIndex() != stage) {
            stageDone();
            stage = run.StageIndex();
            stageS = virtS;
        }
        if (c.TCol > r.colMax) r.colMax = c.TCol;
        if (c.TDef > r.topMax) r.topMax = c.TDef;
        if (gTrace && static_cast<long long>(virtS / 1.1) % 55 == 0) {
            const ColumnState& st = model.State();
            std::printf(
                "  %6.1f min %-13s top %.2f col %.2f tank %.2f P %.0f heater %d valve %d "
                "vapour %.0f W tank %.2f %% flooded %.2f light tank %.1f %% column %.1f %%\n",
                virtS / 60, StageKindName(run.Program().Stages[run.StageIndex()].Kind), c.TDef,
                c.TCol, c.TBak, c.PBak, c.PowBak, c.PowCol, st.dVapourW, st.dTankAbv, st.dFlooded,
                100 * LightIn(model, true), 100 * LightIn(model, false));
        }
    });
    endS = sr.dVirtS;
    stageDone();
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
    // An end before the tank's 1.5 %: the minutes still to go at the last ten minutes' rate
    // (negative; -999 when the tank was not falling).
    r.endLagMin = (endS - tankLowS) / 60.0;
    if (tankLowS < 0) {
        const double abv = model.State().dTankAbv;
        const double before = abvByMin.size() > 10 ? abvByMin[abvByMin.size() - 11] : abv;
        const double rate = (before - abv) / 10.0;
        r.endLagMin = rate > 0 ? -(abv - 1.5) / rate : -999;
    }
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
        else if (!std::strcmp(argv[i], "--cuts") && i + 1 < argc)
            std::sscanf(argv[++i], "%lf/%lf/%lf", &gCuts[0], &gCuts[1], &gCuts[2]);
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
        "off | wall s | stage min | tank/col, tank-ref at 1.5 %% | col/top max\n");
    for (int s = 1; s <= seeds; ++s) {
        const Row r = RunOne(static_cast<unsigned>(s), disturbed);
        std::printf(
            "%d | %.1f | %.2f | %.2f | %.1f | %.2f | %.1f | %.1f/%.1f/%.1f | %.1f | %.2f | "
            "%s | %s | %.2f | %s | %.2f/%.2f, %.2f | %.2f/%.2f\n",
            s, r.headsLight, r.bodyLight, r.bodyHeavy, r.tailsHeavy, r.bodyAbv, r.bodyEthanol,
            r.volErr[0], r.volErr[1], r.volErr[2], r.endLagMin, r.hours, r.end.c_str(),
            r.allOff ? "yes" : "NO", r.wallS, r.stages.c_str(), r.tankAtLow, r.colAtLow,
            r.tankRiseAtLow, r.colMax, r.topMax);
    }
    return 0;
}
