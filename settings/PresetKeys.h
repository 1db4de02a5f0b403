#pragma once
// The value keys of a mode preset: one table of their names, types, ranges and defaults, in
// stored order: the 33 of the preset's layout, then the three anti-wind-up flags and the three
// measurement filters of the regulators (additions, optional: a preset without them reads as 0).
// The profile layout, the commands that edit a preset by its key names, the coefficient dialog and
// the window's transfers read their ranges here.
#include <cmath>
#include <string>
#include <vector>

#include "settings/ModeParams.h"

enum class PresetKeyType { Real, Integer };

// The values a key accepts. An integer's range holds wherever it is read: a load refuses a value
// outside it (it would index a table). A real's range is what the coefficient dialog and the edit
// commands accept; a real without one (+-infinity) takes any finite value, and the edit commands
// hold it within +-kPresetRealBound.
struct KeyRange {
    double min = -INFINITY;
    double max = INFINITY;
    bool Bounded() const { return std::isfinite(min) && std::isfinite(max); }
};

// More than any setpoint, power or coefficient needs; a value like 1e308 overflows the
// regulator's sums.
constexpr double kPresetRealBound = 1e6;

// One field of a regulator, by the tail of its key after the regulator's prefix.
struct PidField {
    const char* suffix;  // "_K_Prop"
    PresetKeyType type;
    double PidData::*real;
    int PidData::*integer;
    KeyRange range;
};
// The eight fields of a regulator in stored order (its anti-wind-up flag is stored apart, last).
extern const PidField kPidFields[8];
extern const PidField kPidAntiWindup;
extern const PidField
    kPidFilterT;  // the measurement filter's time constant, stored after the flags
// The range of a regulator's real field (the coefficient dialog's).
const KeyRange& PidFieldRange(double PidData::*field);

struct PresetKey {
    std::string key;
    PresetKeyType type = PresetKeyType::Real;
    KeyRange range;
    double def = 0.0;       // the value of a new preset (ModeParams' own)
    bool optional = false;  // a preset may lack it: absent, it reads as 0
    // Where the value is held: in one of the preset's regulators (pid), or in the preset itself.
    PidData ModeParams::*pid = nullptr;
    double ModeParams::*modeReal = nullptr;
    int ModeParams::*modeInteger = nullptr;
    double PidData::*pidReal = nullptr;
    int PidData::*pidInteger = nullptr;

    // The field in `p` (ModeParams or const ModeParams).
    template <class P>
    auto& Real(P& p) const {
        return pid ? (p.*pid).*pidReal : p.*modeReal;
    }
    template <class P>
    auto& Integer(P& p) const {
        return pid ? (p.*pid).*pidInteger : p.*modeInteger;
    }
};

// The 39 value keys, in stored order.
const std::vector<PresetKey>& PresetKeyTable();
// The key named `key`, or null.
const PresetKey* FindPresetKey(const std::string& key);

// Calls `real(key, field)` or `integer(key, field)` with each value key of the table and its field
// in `p`, in stored order; P is ModeParams or const ModeParams.
template <class P, class Real, class Integer>
void ForEachPresetKey(P& p, Real real, Integer integer) {
    for (const PresetKey& k : PresetKeyTable()) {
        if (k.type == PresetKeyType::Real)
            real(k, k.Real(p));
        else
            integer(k, k.Integer(p));
    }
}
