#include "settings/PresetEdit.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <limits>

#include "settings/CNumber.h"
#include "settings/PresetKeys.h"
#include "settings/ProfileStore.h"

namespace {

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The range the edit commands hold a real key to: its own, within +-kPresetRealBound.
KeyRange EditRange(const PresetKey& k) {
    if (k.type == PresetKeyType::Integer) return k.range;
    return {std::max(k.range.min, -kPresetRealBound), std::min(k.range.max, kPresetRealBound)};
}

std::string RangeText(double v) {
    return std::fabs(v) < 1e15 && v == std::floor(v) ? CFormat("%.0f", v) : CFormat("%g", v);
}

bool CheckReal(const std::string& key, const std::string& text, double lo, double hi, double& v,
               std::string& error) {
    if (!CParseDecimal(text, v)) {
        error = key + ": '" + text + "' is not a finite decimal number";
        return false;
    }
    if (v < lo || v > hi) {
        error = key + ": " + Trim(text) + " out of range " + RangeText(lo) + ".." + RangeText(hi);
        return false;
    }
    return true;
}

bool CheckInt(const std::string& key, const std::string& text, int lo, int hi, int& v,
              std::string& error) {
    if (!ParseProfileInt(text, v)) {
        error = key + ": '" + text + "' is not a whole decimal number";
        return false;
    }
    if (v < lo || v > hi) {
        error = key + ": " + Trim(text) + " out of range " + std::to_string(lo) + ".." +
                std::to_string(hi);
        return false;
    }
    return true;
}

std::string RealText(double v) { return Trim(FormatProfileReal(v)); }

// The sensor keys: six indexes with their largest value, then the two reals.
struct SensIndex {
    const char* key;
    int SensAssignment::*field;
    int max;
};
const SensIndex kSensIndexes[] = {
    {"Virt_TDef_Num", &SensAssignment::Virt_TDef_Num, 3},
    {"Virt_TCol_Num", &SensAssignment::Virt_TCol_Num, 3},
    {"Virt_TBak_Num", &SensAssignment::Virt_TBak_Num, 3},
    {"VirtPBak_AdcNum", &SensAssignment::VirtPBak_AdcNum, 3},
    {"VirtPBak_PowNum", &SensAssignment::VirtPBak_PowNum, 3},
    {"Virt_SlivClapPowNum", &SensAssignment::Virt_SlivClapPowNum, 5},
};
struct SensReal {
    const char* key;
    double SensAssignment::*field;
};
const SensReal kSensReals[] = {
    {"dAdcPBakShift", &SensAssignment::dAdcPBakShift},
    {"dAdcPBakMult", &SensAssignment::dAdcPBakMult},
};

}  // namespace

bool IsValidPresetName(const std::string& name) { return !name.empty() && name != "--"; }

bool IsEmptyPresetSlot(ProfileStore& profile, int slot) {
    return !IsValidPresetName(profile.GetProfileString(ModeSectionName(slot), "ModeName", ""));
}

std::vector<std::string> PresetValueKeys() {
    std::vector<std::string> keys;
    for (const PresetKey& k : PresetKeyTable()) keys.push_back(k.key);
    return keys;
}

KeyTexts PresetValueTexts(const ModeParams& p) {
    KeyTexts out;
    ForEachPresetKey(
        p, [&](const PresetKey& k, double v) { out.emplace_back(k.key, RealText(v)); },
        [&](const PresetKey& k, int v) { out.emplace_back(k.key, std::to_string(v)); });
    return out;
}

std::string PresetKeyRangeText(const std::string& key) {
    const PresetKey* k = FindPresetKey(key);
    if (!k) return "";
    const KeyRange r = EditRange(*k);
    return RangeText(r.min) + ".." + RangeText(r.max);
}

bool SetPresetValue(ModeParams& p, const std::string& key, const std::string& text,
                    std::string& error) {
    const PresetKey* k = FindPresetKey(key);
    if (!k) {
        error = "unknown key '" + key + "'";
        return false;
    }
    const KeyRange r = EditRange(*k);
    if (k->type == PresetKeyType::Real) {
        double v = 0;
        if (!CheckReal(key, text, r.min, r.max, v, error)) return false;
        k->Real(p) = v;
    } else {
        int v = 0;
        if (!CheckInt(key, text, static_cast<int>(r.min), static_cast<int>(r.max), v, error))
            return false;
        k->Integer(p) = v;
    }
    return true;
}

bool CheckPresetLimits(const ModeParams& p, std::string& error) {
    for (const PresetRegulator& r : kPresetRegulators) {
        const PidData& pid = p.*r.pid;
        if (pid.dOutLLim > pid.dOutHLim) {
            error = std::string(r.prefix) + "_dOutLLim " + RealText(pid.dOutLLim) + " is above " +
                    r.prefix + "_dOutHLim " + RealText(pid.dOutHLim);
            return false;
        }
    }
    return true;
}

std::vector<std::string> PresetKeysUsed(const ModeParams& p, bool heater, bool drawOff) {
    // For each loop: its mode, its parameter, its cut limits (the draw-off also its valve
    // timing), then every key of the regulator its mode uses.
    static const char* const kHeaterKeys[] = {"BakMode", "dBakNagrevParam", "dBakTMax"};
    static const char* const kDrawOffKeys[] = {"SlivMode",     "dSlivParam", "dSlivTColMax",
                                               "dSlivTDefMax", "bBrezenhem", "iBrezPeriod"};
    std::vector<std::string> used;
    auto add = [&](bool on, bool isHeater, int mode, const auto& keys) {
        if (!on) return;
        for (const char* k : keys) used.push_back(k);
        if (const PresetRegulator* r = LoopRegulator(isHeater, mode))
            for (const std::string& k : PresetValueKeys())
                if (k.rfind(std::string(r->prefix) + "_", 0) == 0) used.push_back(k);
    };
    add(heater, true, p.BakMode, kHeaterKeys);
    add(drawOff, false, p.SlivMode, kDrawOffKeys);
    return used;
}

std::vector<std::string> MissingPresetKeys(ProfileStore& profile, int slot) {
    // Read over a set that no load can produce: what is left unread is missing.
    ModeParams probe;
    ForEachPresetKey(
        probe, [](const PresetKey&, double& f) { f = std::nan(""); },
        [](const PresetKey&, int& f) { f = INT_MIN; });
    std::string name;
    ReadModeData(profile, slot, probe, name);
    std::vector<std::string> missing;
    ForEachPresetKey(
        probe,
        [&](const PresetKey& k, double f) {
            if (std::isnan(f)) missing.push_back(k.key);
        },
        [&](const PresetKey& k, int f) {
            if (f == INT_MIN) missing.push_back(k.key);
        });
    return missing;
}

bool WritePreset(ProfileStore& profile, int slot, const std::string& name, const ModeParams& p) {
    ProfileTransaction t(profile);
    if (!t.Ok()) return false;
    bool ok = profile.WriteProfileString(ModeSectionName(slot), "ModeName", name);
    std::string stored;
    ok &= WriteModeData(profile, slot, p, stored);
    return t.Commit() && ok;
}

bool DeletePreset(ProfileStore& profile, int slot) {
    ProfileTransaction t(profile);
    if (!t.Ok()) return false;
    const std::string section = ModeSectionName(slot);
    bool ok = profile.WriteProfileString(section, "ModeName", "--");
    for (const std::string& key : PresetValueKeys()) ok &= profile.RemoveKey(section, key);
    return t.Commit() && ok;
}

std::vector<std::string> SensValueKeys() {
    std::vector<std::string> keys;
    for (const auto& k : kSensIndexes) keys.push_back(k.key);
    for (const auto& k : kSensReals) keys.push_back(k.key);
    return keys;
}

KeyTexts SensValueTexts(const SensAssignment& s) {
    KeyTexts out;
    for (const auto& k : kSensIndexes) out.emplace_back(k.key, std::to_string(s.*k.field));
    for (const auto& k : kSensReals) out.emplace_back(k.key, RealText(s.*k.field));
    return out;
}

bool SetSensValue(SensAssignment& s, const std::string& key, const std::string& text,
                  std::string& error) {
    for (const auto& k : kSensIndexes) {
        if (key != k.key) continue;
        int v = 0;
        if (!CheckInt(key, text, 0, k.max, v, error)) return false;
        s.*k.field = v;
        return true;
    }
    for (const auto& k : kSensReals) {
        if (key != k.key) continue;
        double v = 0;
        if (!CheckReal(key, text, -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::infinity(), v, error))
            return false;
        s.*k.field = v;
        return true;
    }
    error = "unknown key '" + key + "'";
    return false;
}
