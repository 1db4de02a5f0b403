// The programs' section of the profile: the default offered until a program is written, a round
// trip, fewer stages leaving no stale keys, a value that cannot be read named, the refusals.
#include <gtest/gtest.h>

#include "program/ProgramStore.h"
#include "settings/ProfileStore.h"

namespace {

TEST(ProgramStore, OffersTheDefaultUntilAProgramIsWrittenAndKeepsItListed) {
    MemoryProfileStore profile;
    EXPECT_EQ(ProgramNames(profile), std::vector<std::string>{"default"});
    RunProgram p;
    ASSERT_TRUE(ReadProgram(profile, "default", p));
    EXPECT_EQ(p.Stages.size(), DefaultProgram().Stages.size());
    EXPECT_EQ(CheckProgram(p), "");
    p.Name = "mine";
    ASSERT_TRUE(WriteProgram(profile, p));
    EXPECT_EQ(ProgramNames(profile), (std::vector<std::string>{"default", "mine"}));
    ASSERT_TRUE(DeleteProgram(profile, "default"));
    EXPECT_EQ(ProgramNames(profile), std::vector<std::string>{"mine"});
    EXPECT_FALSE(ReadProgram(profile, "default", p));
}

TEST(ProgramStore, RoundTripAndFewerStagesLeaveNoStaleKeys) {
    MemoryProfileStore profile;
    RunProgram p = DefaultProgram();
    p.Name = "Сырец 2";
    std::string error;
    ASSERT_TRUE(SetProgramValue(p, "S4DeltaK", "0.125", error)) << error;
    ASSERT_TRUE(SetProgramValue(p, "ValveMlMin", "87.5", error)) << error;
    ASSERT_TRUE(WriteProgram(profile, p));
    RunProgram back;
    ASSERT_TRUE(ReadProgram(profile, "Сырец 2", back));
    EXPECT_EQ(ProgramValueTexts(back), ProgramValueTexts(p));
    EXPECT_DOUBLE_EQ(back.Stages[3].dDeltaK, 0.125);

    ASSERT_TRUE(SetProgramValue(p, "Stages", "3", error)) << error;
    EXPECT_EQ(p.Stages.back().Kind, StageKind::End);
    ASSERT_TRUE(WriteProgram(profile, p));
    EXPECT_FALSE(profile.HasKey("Program:Сырец 2", "S4Kind"));
    EXPECT_FALSE(profile.HasKey("Program:Сырец 2", "S6MaxMin"));
    ASSERT_TRUE(ReadProgram(profile, "Сырец 2", back));
    EXPECT_EQ(back.Stages.size(), 3u);
    ASSERT_TRUE(DeleteProgram(profile, "Сырец 2"));
    for (const auto& [k, v] : profile.values) EXPECT_NE(k.first, "Program:Сырец 2") << k.second;
}

TEST(ProgramStore, AnUnreadableValueKeepsItsDefaultAndIsNamed) {
    MemoryProfileStore profile;
    RunProgram p = DefaultProgram();
    ASSERT_TRUE(WriteProgram(profile, p));
    profile.WriteProfileString("Program:default", "S2HoldMin", "20 min");
    std::vector<std::string> unread;
    RunProgram back;
    ASSERT_TRUE(ReadProgram(profile, "default", back, &unread));
    EXPECT_EQ(unread, std::vector<std::string>{"S2HoldMin"});
    EXPECT_DOUBLE_EQ(back.Stages[1].dHoldMin, DefaultProgram().Stages[1].dHoldMin);
}

TEST(ProgramStore, RefusedValuesNameTheKey) {
    struct Case {
        const char* key;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"S3Kind", "middle", "S3Kind: 'middle' is no stage"},
        {"S9Valve", "5", "S9Valve: the program has stages 1..6"},
        {"S2HeaterMode", "4", "S2HeaterMode: '4' is not 1, 2 or 3"},
        {"ValveMlMin", "lots", "ValveMlMin: 'lots' is not a decimal number"},
        {"Stages", "1", "Stages: '1' is not a count within 2..20"},
        {"Colour", "red", "unknown key 'Colour'"},
    };
    for (const Case& c : cases) {
        RunProgram p = DefaultProgram();
        std::string error;
        EXPECT_FALSE(SetProgramValue(p, c.key, c.value, error)) << c.key;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    EXPECT_FALSE(IsValidProgramName(""));
    EXPECT_FALSE(IsValidProgramName("a;b"));
    EXPECT_FALSE(IsValidProgramName(" a"));
    EXPECT_TRUE(IsValidProgramName("Сырец 2"));
}

}  // namespace
