#include "program/RunProgram.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kKindNames[kStageKindCount] = {"heat-up", "stabilisation", "heads",
                                                     "body",    "tails",         "end"};

std::string StageText(std::size_t i, const ProgramStage& s, const char* what) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "stage %zu (%s): %s", i + 1, StageKindName(s.Kind), what);
    return buf;
}

bool Finite(double v) { return std::isfinite(v); }

}  // namespace

const char* StageKindName(StageKind k) {
    const int i = static_cast<int>(k);
    return i >= 0 && i < kStageKindCount ? kKindNames[i] : "?";
}

bool StageKindFromName(const std::string& name, StageKind& k) {
    for (int i = 0; i < kStageKindCount; ++i)
        if (name == kKindNames[i]) {
            k = static_cast<StageKind>(i);
            return true;
        }
    return false;
}

std::string CheckProgram(const RunProgram& p) {
    if (p.Stages.empty()) return "the program has no stages";
    if (!(p.dValveMlMin >= 0.0) || !Finite(p.dValveMlMin))
        return "the valve calibration must be 0 or more mL/min";
    if (!(p.dHoldMaxMin > 0.0) || !Finite(p.dHoldMaxMin))
        return "the longest hold must be above 0 min";
    if (!(p.dFloodStepPct > 0.0 && p.dFloodStepPct <= 100.0))
        return "the heater's step down on flooding must be within 0..100 %";
    if (p.iBrezPeriod < 1 || p.iBrezPeriod > 1000)
        return "Bresenham's period must be within 1..1000 ticks";
    if (!(p.dSmoothS >= 0.0) || !Finite(p.dSmoothS))
        return "the column's smoothing must be 0 s or more";
    if (!Finite(p.dChargeAlcoholMl) || p.dChargeAlcoholMl < 0.0)
        return "the charge's alcohol must be 0 mL or more";
    for (std::size_t i = 0; i < p.Stages.size(); ++i) {
        const ProgramStage& s = p.Stages[i];
        const bool last = i + 1 == p.Stages.size();
        if (last != (s.Kind == StageKind::End))
            return last ? StageText(i, s, "the last stage must be the end")
                        : StageText(i, s, "only the last stage may be the end");
        if (s.Kind == StageKind::End) continue;
        if (!(s.dMaxMin > 0.0) || !Finite(s.dMaxMin))
            return StageText(i, s, "the maximum time must be above 0 min");
        if (s.iHeaterMode < 1 || s.iHeaterMode > 3)
            return StageText(i, s, "the heater mode must be 1, 2 or 3");
        if (!Finite(s.dHeater)) return StageText(i, s, "the heater's parameter must be a number");
        if (!(s.dValve >= 0.0 && s.dValve <= 100.0))
            return StageText(i, s, "the valve opening must be within 0..100 %");
        if (!(s.dBandK > 0.0) || !Finite(s.dBandK) || !(s.dHoldMin >= 0.0) || !Finite(s.dHoldMin))
            return StageText(i, s, "the band must be above 0 K and the hold 0 min or more");
        if (!(s.dVolumeMl >= 0.0) || !Finite(s.dVolumeMl) || !(s.dAlcoholPct >= 0.0) ||
            !Finite(s.dAlcoholPct) || !(s.dTankEndC >= 0.0) || !Finite(s.dTankEndC) ||
            !(s.dTankRiseK >= 0.0) || !Finite(s.dTankRiseK))
            return StageText(i, s,
                             "volume, alcohol share, tank temperature and rise must be 0 or more");
        if (!(s.dDeltaK > 0.0) || !Finite(s.dDeltaK) || !(s.dOpenFactor > 0.0) ||
            !(s.dOpenFactor <= 1.0) || !(s.dRefRiseK > 0.0) || !Finite(s.dRefRiseK) ||
            !(s.dRiseK > 0.0) || !Finite(s.dRiseK))
            return StageText(i, s, "delta, rise and reference rise above 0 K, factor within 0..1");
        if (s.Kind == StageKind::Heads && s.dAlcoholPct > 0.0 && !(p.dChargeAlcoholMl > 0.0))
            return StageText(i, s, "a share of the charge's alcohol needs the charge's alcohol");
        if ((s.Kind == StageKind::Heads || s.Kind == StageKind::Body ||
             s.Kind == StageKind::Tails) &&
            s.dValve > 0.0 && !(p.dValveMlMin > 0.0) && (s.dVolumeMl > 0.0 || s.dAlcoholPct > 0.0))
            return StageText(i, s, "a volume to draw needs the valve calibration");
    }
    return "";
}

// Within the profile's default cuts (the tank 98, the column 95, the top 78.6 degC): the tails end
// at a tank of 97.5 degC, drawing slowly enough that the column stays under its cut. The heater
// at 95 % boils up about 2.5 kW, just below the flooding of this column, for the most reflux a
// draw can have; the light impurity leaves the tank only as fast as the boil-up carries it, so
// the long stabilisation and the slow heads are what separates it.
RunProgram DefaultProgram() {
    RunProgram p;
    p.Name = "default";
    p.dValveMlMin = 100.0;
    p.dChargeAlcoholMl = 12000.0;
    p.dHoldMaxMin = 15.0;
    ProgramStage heat;
    heat.Kind = StageKind::HeatUp;
    heat.iHeaterMode = 1;
    heat.dHeater = 100.0;
    heat.dRiseK = 2.0;
    heat.dMaxMin = 120.0;
    ProgramStage stab;
    stab.Kind = StageKind::Stabilise;
    stab.iHeaterMode = 1;
    stab.dHeater = 95.0;
    stab.dBandK = 0.2;
    stab.dHoldMin = 20.0;
    stab.dMaxMin = 120.0;
    ProgramStage heads = stab;
    heads.Kind = StageKind::Heads;
    heads.dValve = 6.0;
    heads.dAlcoholPct = 4.0;
    heads.dMaxMin = 420.0;
    ProgramStage body = stab;
    body.Kind = StageKind::Body;
    body.dValve = 50.0;
    body.dDeltaK = 0.3;
    body.dBandK = 0.1;
    body.dHoldMin = 2.0;
    body.dOpenFactor = 0.95;
    body.dRefRiseK = 1.0;
    body.dTankEndC = 95.0;
    body.dMaxMin = 720.0;
    ProgramStage tails = stab;
    tails.Kind = StageKind::Tails;
    tails.dValve = 10.0;
    tails.dTankEndC = 97.5;
    tails.dVolumeMl = 0.0;
    tails.dMaxMin = 300.0;
    ProgramStage end;
    end.Kind = StageKind::End;
    p.Stages = {heat, stab, heads, body, tails, end};
    return p;
}
