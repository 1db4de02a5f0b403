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
        [&](const std::string& key, double v) {
            ok &= profile.WriteProfileString(section, key, FormatProfileReal(v));
        },
        [&](const std::string& key, int v, int, int) {
            // An optional flag that is off is left out, so that such a preset is stored exactly
            // in the layout of the 33 keys.
            if (IsOptionalPresetKey(key) && v == 0) {
                if (profile.HasKey(section, key)) ok &= profile.RemoveKey(section, key);
                return;
            }
            ok &= profile.WriteProfileInt(section, key, v);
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
        [&](const std::string& key, double& field) {
            const std::string text = profile.GetProfileString(section, key, "");
            double v = 0.0;
            // A number too large for a double counts as missing, like an empty text.
            if (text.empty() || !CAtofFinite(text, v)) {
                ok = false;
                return;
            }
            field = v;
        },
        // A value outside its range (an outside edit) counts as missing: it would index a table.
        [&](const std::string& key, int& field, int min, int max) {
            if (IsOptionalPresetKey(key) && !profile.HasKey(section, key)) {
                field = 0;
                return;
            }
            const int v = profile.GetProfileInt(section, key, -1);
            if (v == -1 || v < min || v > max) {
                ok = false;
                return;
            }
            field = v;
        });
    return ok;
}
