#include "program/ProgramStore.h"

#include <cmath>
#include <cstdlib>

#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"

namespace {

const char* const kListSection = "Programs";
const char* const kNamesKey = "Names";
constexpr int kMaxStages = 20;

std::string Section(const std::string& name) { return "Program:" + name; }

struct RealKey {
    const char* key;
    double RunProgram::*field;
};
constexpr RealKey kProgramReals[] = {
    {"ValveMlMin", &RunProgram::dValveMlMin}, {"ChargeAlcoholMl", &RunProgram::dChargeAlcoholMl},
    {"HoldMaxMin", &RunProgram::dHoldMaxMin}, {"FloodStepPct", &RunProgram::dFloodStepPct},
    {"SmoothS", &RunProgram::dSmoothS},
};

struct StageRealKey {
    const char* key;
    double ProgramStage::*field;
};
constexpr StageRealKey kStageReals[] = {
    {"Heater", &ProgramStage::dHeater},         {"Valve", &ProgramStage::dValve},
    {"RiseK", &ProgramStage::dRiseK},           {"BandK", &ProgramStage::dBandK},
    {"HoldMin", &ProgramStage::dHoldMin},       {"VolumeMl", &ProgramStage::dVolumeMl},
    {"AlcoholPct", &ProgramStage::dAlcoholPct}, {"DeltaK", &ProgramStage::dDeltaK},
    {"OpenFactor", &ProgramStage::dOpenFactor}, {"RefRiseK", &ProgramStage::dRefRiseK},
    {"TankEndC", &ProgramStage::dTankEndC},     {"MaxMin", &ProgramStage::dMaxMin},
    {"TankRiseK", &ProgramStage::dTankRiseK},
};

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find(';', start);
        const std::string part =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (IsValidProgramName(part)) out.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::string Join(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ";") + n;
    return out;
}

std::string StageKey(int n, const char* field) { return "S" + std::to_string(n) + field; }

bool ParseWholeInt(const std::string& text, int& v) { return ParseProfileInt(text, v); }

}  // namespace

bool IsValidProgramName(const std::string& name) {
    if (name.empty() || name.size() > 40) return false;
    if (name.front() == ' ' || name.back() == ' ') return false;
    return name.find_first_of(";/\\=") == std::string::npos;
}

std::vector<std::string> ProgramNames(ProfileStore& profile) {
    if (!profile.HasKey(kListSection, kNamesKey)) return {DefaultProgram().Name};
    return Split(profile.GetProfileString(kListSection, kNamesKey, ""));
}

bool ReadProgram(ProfileStore& profile, const std::string& name, RunProgram& p,
                 std::vector<std::string>* unread) {
    const std::vector<std::string> names = ProgramNames(profile);
    bool found = false;
    for (const auto& n : names) found = found || n == name;
    if (!found) return false;
    p = DefaultProgram();
    p.Name = name;
    const std::string section = Section(name);
    if (!profile.HasKey(section, "Stages")) return name == DefaultProgram().Name;
    auto real = [&](const std::string& key, double& v) {
        if (!profile.HasKey(section, key)) return;
        double read = 0.0;
        if (CParseDecimal(profile.GetProfileString(section, key, ""), read))
            v = read;
        else if (unread)
            unread->push_back(key);
    };
    for (const auto& k : kProgramReals) real(k.key, p.*k.field);
    int count = 0;
    if (!ParseWholeInt(profile.GetProfileString(section, "Stages", ""), count) || count < 1 ||
        count > kMaxStages) {
        if (unread) unread->push_back("Stages");
        return true;
    }
    const std::string period = profile.GetProfileString(section, "BrezPeriod", "");
    if (!period.empty() && !ParseWholeInt(period, p.iBrezPeriod) && unread)
        unread->push_back("BrezPeriod");
    // An unreadable value keeps the default program's for a stage of the same kind and place.
    const std::vector<ProgramStage> defaults = DefaultProgram().Stages;
    p.Stages.assign(count, ProgramStage{});
    for (int n = 1; n <= count; ++n) {
        ProgramStage& s = p.Stages[n - 1];
        StageKind kind = StageKind::HeatUp;
        if (!StageKindFromName(profile.GetProfileString(section, StageKey(n, "Kind"), ""), kind) &&
            unread)
            unread->push_back(StageKey(n, "Kind"));
        if (n <= static_cast<int>(defaults.size()) && defaults[n - 1].Kind == kind)
            s = defaults[n - 1];
        s.Kind = kind;
        const std::string mode = profile.GetProfileString(section, StageKey(n, "HeaterMode"), "");
        if (!ParseWholeInt(mode, s.iHeaterMode) && unread && !mode.empty())
            unread->push_back(StageKey(n, "HeaterMode"));
        for (const auto& k : kStageReals) real(StageKey(n, k.key), s.*k.field);
    }
    return true;
}

bool WriteProgram(ProfileStore& profile, const RunProgram& p) {
    ProfileTransaction t(profile);
    if (!t.Ok()) return false;
    const std::string section = Section(p.Name);
    bool ok = true;
    int oldCount = 0;
    ParseWholeInt(profile.GetProfileString(section, "Stages", ""), oldCount);
    for (const auto& [key, value] : ProgramValueTexts(p))
        ok = profile.WriteProfileString(section, key, value) && ok;
    for (int n = static_cast<int>(p.Stages.size()) + 1; n <= oldCount && n <= kMaxStages; ++n) {
        ok = profile.RemoveKey(section, StageKey(n, "Kind")) && ok;
        ok = profile.RemoveKey(section, StageKey(n, "HeaterMode")) && ok;
        for (const auto& k : kStageReals) ok = profile.RemoveKey(section, StageKey(n, k.key)) && ok;
    }
    std::vector<std::string> names = ProgramNames(profile);
    bool listed = false;
    for (const auto& n : names) listed = listed || n == p.Name;
    if (!listed) names.push_back(p.Name);
    ok = profile.WriteProfileString(kListSection, kNamesKey, Join(names)) && ok;
    return ok && t.Commit();
}

bool DeleteProgram(ProfileStore& profile, const std::string& name) {
    ProfileTransaction t(profile);
    if (!t.Ok()) return false;
    const std::string section = Section(name);
    bool ok = true;
    int count = 0;
    ParseWholeInt(profile.GetProfileString(section, "Stages", ""), count);
    for (const auto& k : kProgramReals) ok = profile.RemoveKey(section, k.key) && ok;
    ok = profile.RemoveKey(section, "Stages") && ok;
    ok = profile.RemoveKey(section, "BrezPeriod") && ok;
    for (int n = 1; n <= count && n <= kMaxStages; ++n) {
        ok = profile.RemoveKey(section, StageKey(n, "Kind")) && ok;
        ok = profile.RemoveKey(section, StageKey(n, "HeaterMode")) && ok;
        for (const auto& k : kStageReals) ok = profile.RemoveKey(section, StageKey(n, k.key)) && ok;
    }
    std::vector<std::string> names = ProgramNames(profile), kept;
    for (const auto& n : names)
        if (n != name) kept.push_back(n);
    ok = profile.WriteProfileString(kListSection, kNamesKey, Join(kept)) && ok;
    return ok && t.Commit();
}

std::vector<std::pair<std::string, std::string>> ProgramValueTexts(const RunProgram& p) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& k : kProgramReals) out.emplace_back(k.key, FormatProfileReal(p.*k.field));
    out.emplace_back("BrezPeriod", std::to_string(p.iBrezPeriod));
    out.emplace_back("Stages", std::to_string(p.Stages.size()));
    for (std::size_t i = 0; i < p.Stages.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        const ProgramStage& s = p.Stages[i];
        out.emplace_back(StageKey(n, "Kind"), StageKindName(s.Kind));
        out.emplace_back(StageKey(n, "HeaterMode"), std::to_string(s.iHeaterMode));
        for (const auto& k : kStageReals)
            out.emplace_back(StageKey(n, k.key), FormatProfileReal(s.*k.field));
    }
    return out;
}

bool SetProgramValue(RunProgram& p, const std::string& key, const std::string& value,
                     std::string& error) {
    auto badNumber = [&] {
        error = key + ": '" + value + "' is not a decimal number";
        return false;
    };
    for (const auto& k : kProgramReals)
        if (key == k.key) {
            double v = 0.0;
            if (!CParseDecimal(value, v)) return badNumber();
            p.*k.field = v;
            return true;
        }
    if (key == "BrezPeriod") {
        int v = 0;
        if (!ParseWholeInt(value, v) || v < 1 || v > 1000) {
            error = "BrezPeriod: '" + value + "' is not a count of ticks within 1..1000";
            return false;
        }
        p.iBrezPeriod = v;
        return true;
    }
    if (key == "Stages") {
        int count = 0;
        if (!ParseWholeInt(value, count) || count < 2 || count > kMaxStages) {
            error =
                "Stages: '" + value + "' is not a count within 2.." + std::to_string(kMaxStages);
            return false;
        }
        ProgramStage end;
        end.Kind = StageKind::End;
        if (!p.Stages.empty() && p.Stages.back().Kind == StageKind::End) p.Stages.pop_back();
        const ProgramStage copy = p.Stages.empty() ? ProgramStage{} : p.Stages.back();
        p.Stages.resize(count - 1, copy);
        p.Stages.push_back(end);
        return true;
    }
    if (key.size() > 1 && key[0] == 'S' && key[1] >= '1' && key[1] <= '9') {
        std::size_t pos = 1;
        int n = 0;
        while (pos < key.size() && key[pos] >= '0' && key[pos] <= '9' && n <= kMaxStages)
            n = n * 10 + (key[pos++] - '0');
        const std::string field = key.substr(pos);
        if (n < 1 || n > static_cast<int>(p.Stages.size())) {
            error = key + ": the program has stages 1.." + std::to_string(p.Stages.size()) +
                    " (Stages=N changes the count)";
            return false;
        }
        ProgramStage& s = p.Stages[n - 1];
        if (field == "Kind") {
            if (!StageKindFromName(value, s.Kind)) {
                error = key + ": '" + value +
                        "' is no stage (heat-up, stabilisation, heads, body, tails, end)";
                return false;
            }
            return true;
        }
        if (field == "HeaterMode") {
            int m = 0;
            if (!ParseWholeInt(value, m) || m < 1 || m > 3) {
                error = key + ": '" + value + "' is not 1, 2 or 3";
                return false;
            }
            s.iHeaterMode = m;
            return true;
        }
        for (const auto& k : kStageReals)
            if (field == k.key) {
                double v = 0.0;
                if (!CParseDecimal(value, v)) return badNumber();
                s.*k.field = v;
                return true;
            }
    }
    error = "unknown key '" + key + "' (see kr52ctl help program)";
    return false;
}
