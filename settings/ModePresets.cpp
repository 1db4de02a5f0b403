#include <string>

#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/PresetKeys.h"
#include "settings/ProfileStore.h"

std::string ModeSectionName(int slot) { return CFormat("Mode%1d", slot); }

bool WriteModeData(ProfileStore& profile, int slot, const ModeParams& p, std::string& modeName) {
    // One whole change of the file: no reader sees the slot half written.
    ProfileTransaction t(profile);
    if (!t.Ok()) return false;
    const std::string section = ModeSectionName(slot);
    modeName = profile.GetProfileString(section, "ModeName", "");
    bool ok = true;
    ForEachPresetKey(
        p,
        [&](const PresetKey& k, double v) {
            // An optional value that is off (0) is left out, as an optional flag.
            if (k.optional && v == 0.0) {
                if (profile.HasKey(section, k.key)) ok &= profile.RemoveKey(section, k.key);
                return;
            }
            ok &= profile.WriteProfileString(section, k.key, FormatProfileReal(v));
        },
        [&](const PresetKey& k, int v) {
            // An optional flag that is off is left out, so that such a preset is stored exactly
            // in the layout of the 33 keys.
            if (k.optional && v == 0) {
                if (profile.HasKey(section, k.key)) ok &= profile.RemoveKey(section, k.key);
                return;
            }
            ok &= profile.WriteProfileInt(section, k.key, v);
        });
    return t.Commit() && ok;
}

bool ReadModeData(ProfileStore& profile, int slot, ModeParams& p, std::string& modeName) {
    // The slot as the file holds it at one moment.
    ProfileTransaction t(profile);
    if (!t.Ok()) return false;
    const std::string section = ModeSectionName(slot);
    modeName = profile.GetProfileString(section, "ModeName", "");
    bool ok = true;
    ForEachPresetKey(
        p,
        [&](const PresetKey& k, double& field) {
            if (k.optional && !profile.HasKey(section, k.key)) {
                field = 0.0;
                return;
            }
            const std::string text = profile.GetProfileString(section, k.key, "");
            double v = 0.0;
            // A number too large for a double counts as missing, like an empty text; an optional
            // value outside its range too (the regulators' own keys take any finite value).
            if (text.empty() || !CAtofFinite(text, v) ||
                (k.optional && (v < k.range.min || v > k.range.max))) {
                ok = false;
                return;
            }
            field = v;
        },
        // A value outside its range (an outside edit) counts as missing: it would index a table.
        [&](const PresetKey& k, int& field) {
            if (k.optional && !profile.HasKey(section, k.key)) {
                field = 0;
                return;
            }
            const int v = profile.GetProfileInt(section, k.key, -1);
            if (v == -1 || v < k.range.min || v > k.range.max) {
                ok = false;
                return;
            }
            field = v;
        });
    return ok;
}
