#include <gtest/gtest.h>

#include "settings/ModeParams.h"
#include "settings/PresetEdit.h"
#include "settings/ProfileStore.h"

namespace {

TEST(PresetEdit, RealsAreFiniteDecimalsOnly) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"78.6", true, 78.6},   {" -200 ", true, -200.0}, {"+0.005", true, 0.005},
        {".5", true, 0.5},      {"5.", true, 5.0},        {"1e3", true, 1000.0},
        {"2.5E-1", true, 0.25}, {"", false, 0},           {"-", false, 0},
        {".", false, 0},        {"inf", false, 0},        {"-infinity", false, 0},
        {"nan", false, 0},      {"0x70", false, 0},       {"1e999", false, 0},
        {"78,6", false, 0},     {"7 8", false, 0},        {"1e", false, 0},
        {"--1", false, 0},      {"12abc", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ModeParams p;
        std::string error;
        EXPECT_EQ(SetPresetValue(p, "dSlivParam", c.text, error), c.ok) << error;
        EXPECT_DOUBLE_EQ(p.dSlivParam, c.ok ? c.value : ModeParams().dSlivParam);
    }
}

TEST(PresetEdit, AWrittenPresetLoadsWhole) {
    MemoryProfileStore profile;
    ModeParams p;
    std::string error;
    ASSERT_TRUE(SetPresetValue(p, "TClapan_Pid_K_Int", "0.005", error)) << error;
    ASSERT_TRUE(SetPresetValue(p, "SlivMode", "4", error)) << error;
    ASSERT_TRUE(WritePreset(profile, 3, "Хвосты", p));
    ModeParams back;
    std::string name;
    EXPECT_TRUE(ReadModeData(profile, 3, back, name));
    EXPECT_EQ(name, "Хвосты");
    EXPECT_EQ(back.TClapan_Pid.K_Int, 0.005);
    EXPECT_EQ(back.SlivMode, 4);
    EXPECT_TRUE(MissingPresetKeys(profile, 3).empty());
    EXPECT_EQ(profile.values.size(), 34u);  // the name and the 33: flags that are off are left out
}

// The anti-wind-up flags are an addition: a preset written without them loads whole with them
// off; one set to 1 comes back; a value out of 0..1 is no load.
TEST(PresetEdit, AntiWindupFlagsAreOptionalAndRoundTrip) {
    MemoryProfileStore profile;
    ModeParams p;
    std::string error;
    ASSERT_TRUE(SetPresetValue(p, "TBak_Pid_bAntiWindup", "1", error)) << error;
    EXPECT_FALSE(SetPresetValue(p, "PBak_Pid_bAntiWindup", "2", error));
    ASSERT_TRUE(WritePreset(profile, 1, "Бак", p));
    EXPECT_EQ(profile.values.size(), 35u);
    ModeParams back;
    std::string name;
    ASSERT_TRUE(ReadModeData(profile, 1, back, name));
    EXPECT_EQ(back.TBak_Pid.bAntiWindup, 1);
    EXPECT_EQ(back.PBak_Pid.bAntiWindup, 0);
    // The last of the flags, before the three filters.
    const auto texts = PresetValueTexts(back);
    EXPECT_EQ(texts.at(texts.size() - 4),
              (std::pair<std::string, std::string>{"TClapan_Pid_bAntiWindup", "0"}));

    // Switched off again, the key goes: the preset is back in the layout of the 33 keys.
    p.TBak_Pid.bAntiWindup = 0;
    ASSERT_TRUE(WritePreset(profile, 1, "Бак", p));
    EXPECT_EQ(profile.values.size(), 34u);
    ModeParams old;
    old.TBak_Pid.bAntiWindup = 1;
    EXPECT_TRUE(ReadModeData(profile, 1, old, name));
    EXPECT_EQ(old.TBak_Pid.bAntiWindup, 0);
    EXPECT_TRUE(MissingPresetKeys(profile, 1).empty());

    profile.values[{"Mode1", "TClapan_Pid_bAntiWindup"}] = "3";
    EXPECT_FALSE(ReadModeData(profile, 1, old, name));
    EXPECT_EQ(MissingPresetKeys(profile, 1), (std::vector<std::string>{"TClapan_Pid_bAntiWindup"}));
}

// The measurement filters are an addition too: absent they read as 0 (no filter), a time
// constant set comes back, 0 takes the key out again, and a value beyond 0..3600 ticks is
// refused by the edit and no load from the file.
TEST(PresetEdit, FilterTimeConstantsAreOptionalAndRoundTrip) {
    MemoryProfileStore profile;
    ModeParams p;
    std::string error;
    for (const char* bad : {"-1", "3600.5", "x"})
        EXPECT_FALSE(SetPresetValue(p, "PBak_Pid_dFilterT", bad, error)) << bad;
    ASSERT_TRUE(SetPresetValue(p, "PBak_Pid_dFilterT", "9.091", error)) << error;
    ASSERT_TRUE(WritePreset(profile, 1, "Давление", p));
    EXPECT_EQ(profile.values.size(), 35u);
    EXPECT_EQ((profile.values[{"Mode1", "PBak_Pid_dFilterT"}]), "9.091");
    ModeParams back;
    back.TClapan_Pid.dFilterT = 5.0;
    std::string name;
    ASSERT_TRUE(ReadModeData(profile, 1, back, name));
    EXPECT_EQ(back.PBak_Pid.dFilterT, 9.091);
    EXPECT_EQ(back.TClapan_Pid.dFilterT, 0.0) << "absent: no filter";
    EXPECT_EQ(PresetValueTexts(back).at(PresetValueTexts(back).size() - 3),
              (std::pair<std::string, std::string>{"PBak_Pid_dFilterT", "9.091"}));

    p.PBak_Pid.dFilterT = 0.0;
    ASSERT_TRUE(WritePreset(profile, 1, "Давление", p));
    EXPECT_EQ(profile.values.size(), 34u) << "back in the layout of the 33 keys";
    EXPECT_TRUE(MissingPresetKeys(profile, 1).empty());

    for (const char* bad : {"5000", "-2"}) {
        profile.values[{"Mode1", "TBak_Pid_dFilterT"}] = bad;
        EXPECT_FALSE(ReadModeData(profile, 1, back, name)) << bad;
        EXPECT_EQ(MissingPresetKeys(profile, 1), (std::vector<std::string>{"TBak_Pid_dFilterT"}))
            << bad;
    }
}

TEST(PresetEdit, AFailedSetLeavesTheValue) {
    ModeParams p;
    std::string error;
    EXPECT_FALSE(SetPresetValue(p, "PBak_Pid_dOutLLim", "-1", error));
    EXPECT_EQ(error, "PBak_Pid_dOutLLim: -1 out of range 0..100");
    EXPECT_EQ(p.PBak_Pid.dOutLLim, 0.0);
    EXPECT_FALSE(SetPresetValue(p, "ModeName", "x", error)) << "the name is no value key";
    // Coefficients are unbounded, as in their dialog.
    EXPECT_TRUE(SetPresetValue(p, "PBak_Pid_K_Dif", "-5000", error));
    EXPECT_EQ(p.PBak_Pid.K_Dif, -5000.0);
}

TEST(PresetEdit, DeleteEmptiesTheSlotAndMissingKeysAreNamed) {
    MemoryProfileStore profile;
    ASSERT_TRUE(WritePreset(profile, 2, "Головы", ModeParams()));
    ASSERT_TRUE(WritePreset(profile, 5, "Тело", ModeParams()));
    profile.values.erase({"Mode5", "TClapan_Pid_K_Dif"});
    profile.values[{"Mode5", "BakMode"}] = "7";  // out of range: not loaded
    EXPECT_EQ(MissingPresetKeys(profile, 5),
              (std::vector<std::string>{"BakMode", "TClapan_Pid_K_Dif"}));

    EXPECT_TRUE(DeletePreset(profile, 2));
    EXPECT_TRUE(IsEmptyPresetSlot(profile, 2));
    EXPECT_EQ(profile.GetProfileString("Mode2", "ModeName", ""), "--");
    EXPECT_EQ(MissingPresetKeys(profile, 2).size(), 33u);
    for (const auto& [key, value] : profile.values)
        if (key.first == "Mode2") {
            EXPECT_EQ(key.second, "ModeName") << "=" << value << " kept";
        }
    EXPECT_FALSE(IsEmptyPresetSlot(profile, 5));
}

}  // namespace
