/*
 * Moves the sensor assignment and the unit labels between their structs and one profile section.
 * The assignment is loaded and saved inside a single transaction, so its eight values belong to
 * one view of the profile. Its loader reports missing values and leaves their fields alone, while
 * the unit loader fills gaps with defaults and reports nothing.
 */
#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"

namespace {

const char kSection[] = "SensParams";

// An index outside the readings or channels it selects counts as missing.
bool ReadIndex(ProfileStore& profile, const char* key, int max, int& field) {
    // An absent key and text that is not an integer both come back as -1, so they fail the same
    // way. The bound is inclusive: with max 3, 0 to 3 pass and 4 is refused, leaving `field` as it
    // was.
    const int v = profile.GetProfileInt(kSection, key, -1);
    if (v == -1 || v < 0 || v > max) return false;
    field = v;
    return true;
}

bool ReadReal(ProfileStore& profile, const char* key, double& field) {
    const std::string text = profile.GetProfileString(kSection, key, "");
    double v = 0.0;
    // A number too large for a double is not a stored value: it counts as missing.
    if (text.empty() || !CAtofFinite(text, v)) return false;
    field = v;
    return true;
}

}  // namespace

bool LoadSensParams(ProfileStore& profile, SensAssignment& s) {
    ProfileTransaction t(profile);
    if (!t.Ok()) return false;
    // `&=` does not short-circuit, so one missing value doesn't stop the rest from loading. After
    // a false return `s` can mix stored values with those the caller had put there.
    bool ok = true;
    ok &= ReadIndex(profile, "Virt_TDef_Num", 3, s.Virt_TDef_Num);
    ok &= ReadIndex(profile, "Virt_TCol_Num", 3, s.Virt_TCol_Num);
    ok &= ReadIndex(profile, "Virt_TBak_Num", 3, s.Virt_TBak_Num);
    ok &= ReadIndex(profile, "VirtPBak_AdcNum", 3, s.VirtPBak_AdcNum);
    ok &= ReadIndex(profile, "VirtPBak_PowNum", 3, s.VirtPBak_PowNum);
    ok &= ReadIndex(profile, "Virt_SlivClapPowNum", 5, s.Virt_SlivClapPowNum);
    ok &= ReadReal(profile, "dAdcPBakShift", s.dAdcPBakShift);
    ok &= ReadReal(profile, "dAdcPBakMult", s.dAdcPBakMult);
    return ok;
}

bool SaveSensParams(ProfileStore& profile, const SensAssignment& s) {
    ProfileTransaction t(profile);
    if (!t.Ok()) return false;
    bool ok = true;
    ok &= profile.WriteProfileInt(kSection, "Virt_TDef_Num", s.Virt_TDef_Num);
    ok &= profile.WriteProfileInt(kSection, "Virt_TCol_Num", s.Virt_TCol_Num);
    ok &= profile.WriteProfileInt(kSection, "Virt_TBak_Num", s.Virt_TBak_Num);
    ok &= profile.WriteProfileInt(kSection, "VirtPBak_AdcNum", s.VirtPBak_AdcNum);
    ok &= profile.WriteProfileInt(kSection, "VirtPBak_PowNum", s.VirtPBak_PowNum);
    ok &= profile.WriteProfileInt(kSection, "Virt_SlivClapPowNum", s.Virt_SlivClapPowNum);
    ok &= profile.WriteProfileString(kSection, "dAdcPBakShift", FormatProfileReal(s.dAdcPBakShift));
    ok &= profile.WriteProfileString(kSection, "dAdcPBakMult", FormatProfileReal(s.dAdcPBakMult));
    // Commit stands first so that it runs even when a write failed. Inside a caller's transaction
    // it only joins, and the outermost commit decides whether the values reach the file.
    return t.Commit() && ok;
}

void LoadSensUnits(ProfileStore& profile, SensUnits& u) {
    const SensUnits defaults;
    auto read = [&](const char* key, const std::string& def, std::string& field) {
        std::string text = profile.GetProfileString(kSection, key, "");
        // One short line: what does not fit beside a field is cut, a line break ends it.
        text = text.substr(0, text.find_first_of("\r\n"));
        // Text that starts with a line break is empty after the cut and also gives the default.
        field = text.empty() ? def : text;
    };
    read("TUnit", defaults.TUnit, u.TUnit);
    read("PBakUnit", defaults.PBakUnit, u.PBakUnit);
    read("PBakDispUnit", defaults.PBakDispUnit, u.PBakDispUnit);
}

// Unless the caller holds a transaction, each write is its own, so a failed one leaves the others
// stored. A label saved empty loads as its default.
bool SaveSensUnits(ProfileStore& profile, const SensUnits& u) {
    bool ok = true;
    ok &= profile.WriteProfileString(kSection, "TUnit", u.TUnit);
    ok &= profile.WriteProfileString(kSection, "PBakUnit", u.PBakUnit);
    ok &= profile.WriteProfileString(kSection, "PBakDispUnit", u.PBakDispUnit);
    return ok;
}
