#pragma once
// The value keys of a mode preset, in stored order, shared by the profile layout and the
// commands that edit a preset by its key names: the 33 of the preset's layout, then the three
// anti-wind-up flags of the regulators (an addition, optional: a preset without them reads as 0).
#include <string>

// The 36 value keys of a preset, in stored order. `real(key, field)` and
// `integer(key, field, min, max)` are called for each; P is ModeParams or const ModeParams.
template <class P, class Real, class Integer>
void ForEachPresetKey(P& p, Real real, Integer integer) {
    real("dSlivParam", p.dSlivParam);
    real("dBakNagrevParam", p.dBakNagrevParam);
    real("dBakTMax", p.dBakTMax);
    real("dSlivTColMax", p.dSlivTColMax);
    real("dSlivTDefMax", p.dSlivTDefMax);
    integer("BakMode", p.BakMode, 0, 3);
    integer("SlivMode", p.SlivMode, 0, 4);
    auto pid = [&](const std::string& prefix, auto& r) {
        real(prefix + "_K_Prop", r.K_Prop);
        real(prefix + "_K_Int", r.K_Int);
        real(prefix + "_K_Dif", r.K_Dif);
        real(prefix + "_dHLim", r.dHLim);
        real(prefix + "_dLowLim", r.dLowLim);
        real(prefix + "_dOutHLim", r.dOutHLim);
        real(prefix + "_dOutLLim", r.dOutLLim);
        integer(prefix + "_bOutInverse", r.bOutInverse, 0, 1);
    };
    pid("PBak_Pid", p.PBak_Pid);
    pid("TBak_Pid", p.TBak_Pid);
    pid("TClapan_Pid", p.TClapan_Pid);
    integer("bBrezenhem", p.bBrezenhem, 0, 1);
    integer("iBrezPeriod", p.iBrezPeriod, 0, 1000);
    integer("PBak_Pid_bAntiWindup", p.PBak_Pid.bAntiWindup, 0, 1);
    integer("TBak_Pid_bAntiWindup", p.TBak_Pid.bAntiWindup, 0, 1);
    integer("TClapan_Pid_bAntiWindup", p.TClapan_Pid.bAntiWindup, 0, 1);
}

// The keys a preset may lack (written by an older program): absent, they read as 0.
inline bool IsOptionalPresetKey(const std::string& key) {
    return key.size() > 12 && key.compare(key.size() - 12, 12, "_bAntiWindup") == 0;
}
