#include <string>

#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"

namespace {

// The 33 value keys of a preset, in stored order. `real(key, field)` and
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
}

}  // namespace

std::string ModeSectionName(int slot) { return CFormat("Mode%1d", slot); }

bool WriteModeData(ProfileStore& profile, int slot, const ModeParams& p, std::string& modeName) {
    const std::string section = ModeSectionName(slot);
    modeName = profile.GetProfileString(section, "ModeName", "");
    bool ok = true;
    ForEachPresetKey(
        p,
        [&](const std::string& key, double v) {
            ok &= profile.WriteProfileString(section, key, FormatProfileReal(v));
        },
        [&](const std::string& key, int v, int, int) {
            ok &= profile.WriteProfileInt(section, key, v);
        });
    return ok;
}

bool ReadModeData(ProfileStore& profile, int slot, ModeParams& p, std::string& modeName) {
    const std::string section = ModeSectionName(slot);
    modeName = profile.GetProfileString(section, "ModeName", "");
    bool ok = true;
    ForEachPresetKey(
        p,
        [&](const std::string& key, double& field) {
            const std::string text = profile.GetProfileString(section, key, "");
            if (text.empty()) {
                ok = false;
                return;
            }
            field = CAtof(text);
        },
        // A value outside its range (an outside edit) counts as missing: it would index a table.
        [&](const std::string& key, int& field, int min, int max) {
            const int v = profile.GetProfileInt(section, key, -1);
            if (v == -1 || v < min || v > max) {
                ok = false;
                return;
            }
            field = v;
        });
    return ok;
}
