#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingStore.h"
#include "settings/ModeParams.h"

namespace {

const char kSec[] = "SensParams";
const std::vector<std::string> kKeys = {"Virt_TDef_Num",   "Virt_TCol_Num",   "Virt_TBak_Num",
                                        "VirtPBak_AdcNum", "VirtPBak_PowNum", "Virt_SlivClapPowNum",
                                        "dAdcPBakShift",   "dAdcPBakMult"};

SensAssignment Custom() {
    SensAssignment s;
    s.Virt_TDef_Num = 3;
    s.Virt_TCol_Num = 2;
    s.Virt_TBak_Num = 1;
    s.VirtPBak_AdcNum = 0;
    s.VirtPBak_PowNum = 3;
    s.Virt_SlivClapPowNum = 5;
    s.dAdcPBakShift = -12.5;
    s.dAdcPBakMult = 0.0625;
    return s;
}

void ExpectEqual(const SensAssignment& a, const SensAssignment& b) {
    EXPECT_EQ(a.Virt_TDef_Num, b.Virt_TDef_Num);
    EXPECT_EQ(a.Virt_TCol_Num, b.Virt_TCol_Num);
    EXPECT_EQ(a.Virt_TBak_Num, b.Virt_TBak_Num);
    EXPECT_EQ(a.VirtPBak_AdcNum, b.VirtPBak_AdcNum);
    EXPECT_EQ(a.VirtPBak_PowNum, b.VirtPBak_PowNum);
    EXPECT_EQ(a.Virt_SlivClapPowNum, b.Virt_SlivClapPowNum);
    EXPECT_EQ(a.dAdcPBakShift, b.dAdcPBakShift);
    EXPECT_EQ(a.dAdcPBakMult, b.dAdcPBakMult);
}

TEST(SensParams, EmptyProfileIsMissingAndCreatesNothing) {
    RecordingStore store;
    SensAssignment s;
    EXPECT_FALSE(LoadSensParams(store, s));
    ExpectEqual(s, SensAssignment());  // 0, 1, 2, 2, 0, 1, 0.0, 1.0
    EXPECT_TRUE(store.values.empty());
}

TEST(SensParams, SaveThenLoadRoundTrip) {
    RecordingStore store;
    EXPECT_TRUE(SaveSensParams(store, Custom()));
    EXPECT_EQ(store.writes, kKeys);
    EXPECT_EQ(store.Get(kSec, "dAdcPBakShift"), "  -12.50");
    EXPECT_EQ(store.Get(kSec, "dAdcPBakMult"), "0.0625");  // reads back exactly, not as 0.06
    EXPECT_EQ(store.Get(kSec, "Virt_SlivClapPowNum"), "5");
    SensAssignment s;
    EXPECT_TRUE(LoadSensParams(store, s));
    ExpectEqual(s, Custom());
}

TEST(SensParams, LegacyTwoDecimalTextsRead) {
    RecordingStore store;
    SaveSensParams(store, Custom());
    store.values[{kSec, "dAdcPBakMult"}] = "    0.06";
    store.values[{kSec, "dAdcPBakShift"}] = "abc";  // not a number: 0.0, and present
    SensAssignment s;
    EXPECT_TRUE(LoadSensParams(store, s));
    EXPECT_EQ(s.dAdcPBakMult, 0.06);
    EXPECT_EQ(s.dAdcPBakShift, 0.0);
}

// Every key missing, stored as -1, not an integer or out of range makes the load fail; the
// caller then takes all eight defaults.
TEST(SensParams, MissingOrInvalidKeyFailsLoad) {
    struct Case {
        const char* key;
        const char* text;  // nullptr: key removed
    } const cases[] = {
        {"Virt_TDef_Num", nullptr}, {"dAdcPBakMult", nullptr},    {"dAdcPBakShift", ""},
        {"Virt_TBak_Num", "-1"},    {"Virt_TCol_Num", "x"},       {"Virt_TDef_Num", "4"},
        {"Virt_TCol_Num", "-2"},    {"Virt_TBak_Num", "99"},      {"VirtPBak_AdcNum", "4"},
        {"VirtPBak_PowNum", "4"},   {"Virt_SlivClapPowNum", "6"}, {"Virt_SlivClapPowNum", "-1"},
        {"dAdcPBakMult", "1e999"},  {"dAdcPBakShift", "-1e400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + (c.text ? c.text : "<none>"));
        RecordingStore store;
        SaveSensParams(store, Custom());
        if (c.text)
            store.values[{kSec, c.key}] = c.text;
        else
            store.values.erase({kSec, c.key});
        SensAssignment s;
        EXPECT_FALSE(LoadSensParams(store, s));
    }
}

TEST(SensParams, FailedWriteGoesOn) {
    RecordingStore store;
    store.failKeys = {"Virt_TCol_Num"};
    EXPECT_FALSE(SaveSensParams(store, Custom()));
    EXPECT_EQ(store.writes, kKeys);
    EXPECT_EQ(store.values.size(), 7u);
    EXPECT_EQ(store.Get(kSec, "dAdcPBakMult"), "0.0625");

    MemoryProfileStore full;
    full.bFailWrites = true;
    EXPECT_FALSE(SaveSensParams(full, Custom()));
}

// The units: the simulated sensor's by default, each key on its own (a missing one does not
// take the assignment's all-or-nothing rule with it), one line of text.
TEST(SensParams, UnitsWithTheSimulatedSensorsDefaults) {
    RecordingStore store;
    SensUnits u;
    LoadSensUnits(store, u);
    EXPECT_EQ(u.TUnit, "°C");
    EXPECT_EQ(u.PBakUnit, "1/32 мм в.ст.");
    EXPECT_EQ(u.PBakDispUnit, "мм в.ст.");
    EXPECT_TRUE(store.values.empty());
    u.TUnit = "K";
    u.PBakUnit = "Па";
    u.PBakDispUnit = "32 Па";
    EXPECT_TRUE(SaveSensUnits(store, u));
    EXPECT_EQ(store.Get(kSec, "PBakUnit"), "Па");
    SaveSensParams(store, Custom());
    store.values.erase({kSec, "Virt_TDef_Num"});  // the assignment incomplete: units stand
    store.values[{kSec, "PBakDispUnit"}] = "";
    store.values[{kSec, "TUnit"}] = "°F\nrest";
    SensUnits back;
    LoadSensUnits(store, back);
    EXPECT_EQ(back.TUnit, "°F");
    EXPECT_EQ(back.PBakUnit, "Па");
    EXPECT_EQ(back.PBakDispUnit, "мм в.ст.");
}

}  // namespace
