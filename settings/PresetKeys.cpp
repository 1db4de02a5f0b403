#include "settings/PresetKeys.h"

#include <iterator>

namespace {

constexpr PresetKeyType R = PresetKeyType::Real;
constexpr PresetKeyType I = PresetKeyType::Integer;
constexpr KeyRange kAnyReal{};
constexpr KeyRange kFlag{0, 1};
// The over-temperature limits within what the thermometers report (-55..125 degC): a limit
// beyond it never acts.
constexpr KeyRange kThermometer{-55, 125};

// A field of the preset itself.
struct ModeField {
    const char* key;
    PresetKeyType type;
    double ModeParams::*real;
    int ModeParams::*integer;
    KeyRange range;
};

constexpr double LastMode(std::size_t entries) { return static_cast<double>(entries) - 1; }

const ModeField kModeHead[] = {
    {"dSlivParam", R, &ModeParams::dSlivParam, nullptr, kAnyReal},
    {"dBakNagrevParam", R, &ModeParams::dBakNagrevParam, nullptr, kAnyReal},
    {"dBakTMax", R, &ModeParams::dBakTMax, nullptr, kThermometer},
    {"dSlivTColMax", R, &ModeParams::dSlivTColMax, nullptr, kThermometer},
    {"dSlivTDefMax", R, &ModeParams::dSlivTDefMax, nullptr, kThermometer},
    {"BakMode", I, nullptr, &ModeParams::BakMode, {0, LastMode(std::size(BakModeEntries))}},
    {"SlivMode", I, nullptr, &ModeParams::SlivMode, {0, LastMode(std::size(SlivModeEntries))}},
};
const ModeField kModeTail[] = {
    {"bBrezenhem", I, nullptr, &ModeParams::bBrezenhem, kFlag},
    {"iBrezPeriod", I, nullptr, &ModeParams::iBrezPeriod, {0, 1000}},
};

PresetKey FromMode(const ModeField& f) {
    PresetKey k;
    k.key = f.key;
    k.type = f.type;
    k.range = f.range;
    k.modeReal = f.real;
    k.modeInteger = f.integer;
    return k;
}

PresetKey FromPid(const PresetRegulator& r, const PidField& f) {
    PresetKey k;
    k.key = std::string(r.prefix) + f.suffix;
    k.type = f.type;
    k.range = f.range;
    k.pid = r.pid;
    k.pidReal = f.real;
    k.pidInteger = f.integer;
    return k;
}

std::vector<PresetKey> BuildTable() {
    std::vector<PresetKey> t;
    for (const ModeField& f : kModeHead) t.push_back(FromMode(f));
    for (const PresetRegulator& r : kPresetRegulators)
        for (const PidField& f : kPidFields) t.push_back(FromPid(r, f));
    for (const ModeField& f : kModeTail) t.push_back(FromMode(f));
    for (const PidField* f : {&kPidAntiWindup, &kPidFilterT})
        for (const PresetRegulator& r : kPresetRegulators) {
            t.push_back(FromPid(r, *f));
            t.back().optional = true;
        }
    const ModeParams defaults;
    for (PresetKey& k : t)
        k.def = k.type == PresetKeyType::Real ? k.Real(defaults) : k.Integer(defaults);
    return t;
}

}  // namespace

const PidField kPidFields[8] = {
    {"_K_Prop", R, &PidData::K_Prop, nullptr, kAnyReal},
    {"_K_Int", R, &PidData::K_Int, nullptr, kAnyReal},
    {"_K_Dif", R, &PidData::K_Dif, nullptr, kAnyReal},
    {"_dHLim", R, &PidData::dHLim, nullptr, {-1000, 1000}},
    {"_dLowLim", R, &PidData::dLowLim, nullptr, {-1000, 1000}},
    {"_dOutHLim", R, &PidData::dOutHLim, nullptr, {0, 100}},
    {"_dOutLLim", R, &PidData::dOutLLim, nullptr, {0, 100}},
    {"_bOutInverse", I, nullptr, &PidData::bOutInverse, kFlag},
};
const PidField kPidAntiWindup = {"_bAntiWindup", I, nullptr, &PidData::bAntiWindup, kFlag};
// In ticks; an hour of ticks is far more than any loop here wants.
const PidField kPidFilterT = {"_dFilterT", R, &PidData::dFilterT, nullptr, {0, 3600}};

const KeyRange& PidFieldRange(double PidData::*field) {
    for (const PidField& f : kPidFields)
        if (f.real == field) return f.range;
    if (field == kPidFilterT.real) return kPidFilterT.range;
    return kAnyReal;
}

const std::vector<PresetKey>& PresetKeyTable() {
    static const std::vector<PresetKey> table = BuildTable();
    return table;
}

const PresetKey* FindPresetKey(const std::string& key) {
    for (const PresetKey& k : PresetKeyTable())
        if (k.key == key) return &k;
    return nullptr;
}
