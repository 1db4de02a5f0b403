#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingStore.h"
#include "settings/ModeParams.h"

namespace {

const std::vector<std::string> kValueKeys = {"dSlivParam",
                                             "dBakNagrevParam",
                                             "dBakTMax",
                                             "dSlivTColMax",
                                             "dSlivTDefMax",
                                             "BakMode",
                                             "SlivMode",
                                             "PBak_Pid_K_Prop",
                                             "PBak_Pid_K_Int",
                                             "PBak_Pid_K_Dif",
                                             "PBak_Pid_dHLim",
                                             "PBak_Pid_dLowLim",
                                             "PBak_Pid_dOutHLim",
                                             "PBak_Pid_dOutLLim",
                                             "PBak_Pid_bOutInverse",
                                             "TBak_Pid_K_Prop",
                                             "TBak_Pid_K_Int",
                                             "TBak_Pid_K_Dif",
                                             "TBak_Pid_dHLim",
                                             "TBak_Pid_dLowLim",
                                             "TBak_Pid_dOutHLim",
                                             "TBak_Pid_dOutLLim",
                                             "TBak_Pid_bOutInverse",
                                             "TClapan_Pid_K_Prop",
                                             "TClapan_Pid_K_Int",
                                             "TClapan_Pid_K_Dif",
                                             "TClapan_Pid_dHLim",
                                             "TClapan_Pid_dLowLim",
                                             "TClapan_Pid_dOutHLim",
                                             "TClapan_Pid_dOutLLim",
                                             "TClapan_Pid_bOutInverse",
                                             "bBrezenhem",
                                             "iBrezPeriod"};

void SetPid(PidData& r, double base, int inverse) {
    r.K_Prop = base + 1.5;
    r.K_Int = base / 1000.0;  // finer than two decimals
    r.K_Dif = base * 100.0;
    r.dHLim = base + 150.0;
    r.dLowLim = -base - 150.0;
    r.dOutHLim = 90.0;
    r.dOutLLim = 5.0;
    r.bOutInverse = inverse;
    r.SeVal = 11.0, r.OldVal = 12.0, r.Int = 13.0;  // live values: never stored
}

// Every parameter away from its default.
ModeParams Custom() {
    ModeParams p;
    p.dSlivParam = 42.0;
    p.dBakNagrevParam = 1.8;
    p.dBakTMax = 99.5;
    p.dSlivTColMax = 88.25;
    p.dSlivTDefMax = 77.75;
    p.SlivMode = 4;
    p.BakMode = 3;
    SetPid(p.PBak_Pid, 1.0, 1);
    SetPid(p.TBak_Pid, 2.0, 0);
    SetPid(p.TClapan_Pid, 5.0, 1);
    p.bBrezenhem = 1;
    p.iBrezPeriod = 1000;
    return p;
}

void ExpectSamePid(const PidData& a, const PidData& b) {
    EXPECT_EQ(a.K_Prop, b.K_Prop);
    EXPECT_EQ(a.K_Int, b.K_Int);
    EXPECT_EQ(a.K_Dif, b.K_Dif);
    EXPECT_EQ(a.dHLim, b.dHLim);
    EXPECT_EQ(a.dLowLim, b.dLowLim);
    EXPECT_EQ(a.dOutHLim, b.dOutHLim);
    EXPECT_EQ(a.dOutLLim, b.dOutLLim);
    EXPECT_EQ(a.bOutInverse, b.bOutInverse);
}

void ExpectSame(const ModeParams& a, const ModeParams& b) {
    EXPECT_EQ(a.dSlivParam, b.dSlivParam);
    EXPECT_EQ(a.dBakNagrevParam, b.dBakNagrevParam);
    EXPECT_EQ(a.dBakTMax, b.dBakTMax);
    EXPECT_EQ(a.dSlivTColMax, b.dSlivTColMax);
    EXPECT_EQ(a.dSlivTDefMax, b.dSlivTDefMax);
    EXPECT_EQ(a.SlivMode, b.SlivMode);
    EXPECT_EQ(a.BakMode, b.BakMode);
    ExpectSamePid(a.PBak_Pid, b.PBak_Pid);
    ExpectSamePid(a.TBak_Pid, b.TBak_Pid);
    ExpectSamePid(a.TClapan_Pid, b.TClapan_Pid);
    EXPECT_EQ(a.bBrezenhem, b.bBrezenhem);
    EXPECT_EQ(a.iBrezPeriod, b.iBrezPeriod);
}

TEST(ModePresets, SectionNames) {
    EXPECT_EQ(ModeSectionName(0), "Mode0");
    EXPECT_EQ(ModeSectionName(7), "Mode7");
}

TEST(ModePresets, WriteThenReadRoundTrip) {
    RecordingStore store;
    store.values[{"Mode7", "ModeName"}] = "Спирт";
    std::string name = "stale";
    EXPECT_TRUE(WriteModeData(store, 7, Custom(), name));
    EXPECT_EQ(name, "Спирт");
    EXPECT_EQ(store.writes, kValueKeys);  // the name is the mode manager's to write
    EXPECT_EQ(store.values.size(), 34u);
    EXPECT_EQ(store.Get("Mode7", "dSlivTDefMax"), "   77.75");
    EXPECT_EQ(store.Get("Mode7", "TBak_Pid_dLowLim"), " -152.00");
    EXPECT_EQ(store.Get("Mode7", "TClapan_Pid_K_Int"), "0.005");
    EXPECT_EQ(store.Get("Mode7", "PBak_Pid_K_Int"), "0.001");
    EXPECT_EQ(store.Get("Mode7", "iBrezPeriod"), "1000");

    ModeParams p;
    name.clear();
    EXPECT_TRUE(ReadModeData(store, 7, p, name));
    EXPECT_EQ(name, "Спирт");
    ExpectSame(p, Custom());
    EXPECT_EQ(p.PBak_Pid.K_Int, 0.001);  // not 0.00 as two decimals would make it
    // Live values are not part of a preset.
    EXPECT_EQ(p.PBak_Pid.SeVal, 0.0);
    EXPECT_EQ(p.PBak_Pid.Int, 0.0);
}

TEST(ModePresets, DefaultsStoredWithTwoDecimals) {
    RecordingStore store;
    std::string name;
    EXPECT_TRUE(WriteModeData(store, 0, ModeParams(), name));
    EXPECT_EQ(name, "");
    struct Case {
        const char* key;
        const char* text;
    } const cases[] = {
        {"dSlivTDefMax", "   78.60"},
        {"dBakTMax", "   98.00"},
        {"PBak_Pid_K_Int", "    0.10"},
        {"TClapan_Pid_K_Int", "    0.01"},
        {"PBak_Pid_dLowLim", " -200.00"},
        {"TBak_Pid_K_Dif", " 1000.00"},
        {"BakMode", "0"},
        {"iBrezPeriod", "10"},
    };
    for (const Case& c : cases) EXPECT_EQ(store.Get("Mode0", c.key), c.text) << c.key;
}

TEST(ModePresets, NamedOnlySlotChangesNothing) {
    RecordingStore store;
    store.values[{"Mode3", "ModeName"}] = "--";
    ModeParams p = Custom();
    std::string name;
    EXPECT_FALSE(ReadModeData(store, 3, p, name));
    EXPECT_EQ(name, "--");
    ExpectSame(p, Custom());
}

// One key spoilt: the other 32 are applied, that parameter keeps its value, the read fails.
TEST(ModePresets, MissingOrInvalidKeyLeavesOnlyThatParameter) {
    struct Case {
        const char* key;
        const char* text;  // nullptr: key removed
        bool ok;
    } const cases[] = {
        {"TClapan_Pid_K_Dif", nullptr, false},
        {"dBakTMax", "", false},
        {"BakMode", "-1", false},
        {"BakMode", "4", false},
        {"SlivMode", "5", false},
        {"SlivMode", "-3", false},
        {"bBrezenhem", "2", false},
        {"TBak_Pid_bOutInverse", "-5", false},
        {"iBrezPeriod", "1001", false},
        {"iBrezPeriod", "-1", false},
        {"iBrezPeriod", "12abc", false},
        {"iBrezPeriod", "0", true},
        {"SlivMode", "0", true},
        {"dSlivParam", "abc", true},  // present, reads as 0.0
        {"dSlivParam", "  -1.5e1xyz", true},
        {"dBakTMax", "1e999", false},  // too large for a double: as if missing
        {"dBakTMax", "inf", true},     // no decimal number: reads as 0.0
        {"dBakTMax", "0x70", true},    // its leading "0"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + (c.text ? c.text : "<none>"));
        RecordingStore store;
        std::string name;
        ModeParams stored = Custom();
        WriteModeData(store, 2, stored, name);
        if (c.text)
            store.values[{"Mode2", c.key}] = c.text;
        else
            store.values.erase({"Mode2", c.key});

        ModeParams p;  // defaults: every parameter differs from Custom()
        ModeParams expected = stored;
        const std::string key = c.key;
        if (!c.ok) {
            // This one parameter keeps its default.
            const ModeParams d;
            if (key == "TClapan_Pid_K_Dif") expected.TClapan_Pid.K_Dif = d.TClapan_Pid.K_Dif;
            if (key == "dBakTMax") expected.dBakTMax = d.dBakTMax;
            if (key == "BakMode") expected.BakMode = d.BakMode;
            if (key == "SlivMode") expected.SlivMode = d.SlivMode;
            if (key == "bBrezenhem") expected.bBrezenhem = d.bBrezenhem;
            if (key == "TBak_Pid_bOutInverse")
                expected.TBak_Pid.bOutInverse = d.TBak_Pid.bOutInverse;
            if (key == "iBrezPeriod") expected.iBrezPeriod = d.iBrezPeriod;
        } else {
            if (key == "iBrezPeriod") expected.iBrezPeriod = 0;
            if (key == "SlivMode") expected.SlivMode = 0;
            if (key == "dSlivParam") expected.dSlivParam = c.text[2] == '-' ? -15.0 : 0.0;
            if (key == "dBakTMax") expected.dBakTMax = 0.0;
        }
        EXPECT_EQ(ReadModeData(store, 2, p, name), c.ok);
        ExpectSame(p, expected);
    }
}

TEST(ModePresets, FailedWriteGoesOn) {
    RecordingStore store;
    store.failKeys = {"dBakNagrevParam", "TBak_Pid_bOutInverse"};
    std::string name;
    EXPECT_FALSE(WriteModeData(store, 1, Custom(), name));
    EXPECT_EQ(store.writes, kValueKeys);  // every key tried
    EXPECT_EQ(store.values.size(), 31u);
    EXPECT_EQ(store.Get("Mode1", "iBrezPeriod"), "1000");

    MemoryProfileStore full;
    full.bFailWrites = true;
    EXPECT_FALSE(WriteModeData(full, 1, Custom(), name));
    EXPECT_TRUE(full.values.empty());
}

}  // namespace
