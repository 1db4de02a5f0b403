// The records the cycle hands to its listeners: one per tick, one per status change between ticks.
#include <gtest/gtest.h>

#include <vector>

#include "tests/controller/ControllerRig.h"

namespace {

struct Recorder : TickListener {
    std::vector<TickRecord> records;
    void OnTickRecord(const TickRecord& r) override { records.push_back(r); }
};

std::int16_t Raw(double degrees) { return static_cast<std::int16_t>(degrees * 16); }

TEST(TickRecord, TicksStatusChangesAndHalts) {
    ControllerRig r;
    r.box.Temp = TemperatureData{{Raw(60.0), Raw(70.0), Raw(80.0), Raw(20.0)}};
    Recorder rec;
    r.c->AddTickListener(&rec);
    r.c->ClockNow = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(100)); };

    r.Start();
    ASSERT_EQ(rec.records.size(), 1u);
    EXPECT_EQ(rec.records[0].kind, TickRecord::Kind::Status);
    EXPECT_EQ(rec.records[0].Status, "Запуск...");
    EXPECT_TRUE(rec.records[0].bMonitoring);

    r.Tick();
    ASSERT_EQ(rec.records.size(), 2u);
    const TickRecord t = rec.records[1];  // a copy: the vector grows below
    EXPECT_EQ(t.kind, TickRecord::Kind::Tick);
    EXPECT_EQ(t.iTickNum, 1);
    EXPECT_EQ(t.Status, "NumCycles=0");
    EXPECT_TRUE(t.bStatusChanged);
    EXPECT_DOUBLE_EQ(t.TBak, r.c->TBak);
    EXPECT_DOUBLE_EQ(t.TDef, r.c->TDef);
    EXPECT_EQ(t.LampTBak, r.c->Form.Lamp[0]);
    EXPECT_EQ(t.Time, std::chrono::system_clock::time_point(std::chrono::seconds(100)));
    EXPECT_EQ(t.iHeaterSent, -1);  // no loop on: nothing sent

    // Three failed ticks: two plain failures with their reason, then the link halt.
    r.box.fault = FakeKr7052::Fault::Silent;
    for (int i = 0; i < 3; ++i) r.Tick();
    ASSERT_EQ(rec.records.size(), 5u);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(rec.records[i].kind, TickRecord::Kind::Failed);
        EXPECT_FALSE(rec.records[i].FailReason.empty()) << i;
        EXPECT_DOUBLE_EQ(rec.records[i].TBak, t.TBak);  // the last good values stand
    }
    EXPECT_FALSE(rec.records[3].bLinkHalt);
    EXPECT_TRUE(rec.records[4].bLinkHalt);
    EXPECT_EQ(rec.records[4].Status, "Ошибка связи");
    r.Tick();  // halted: no tick, no record
    EXPECT_EQ(rec.records.size(), 5u);

    r.c->RemoveTickListener(&rec);
    r.Stop();
    EXPECT_EQ(rec.records.size(), 5u);
}

TEST(TickRecord, SentValuesOfTheLoopsAreInTheRecord) {
    ControllerRig r;
    r.box.Temp = TemperatureData{{Raw(60.0), Raw(70.0), Raw(80.0), Raw(20.0)}};
    Recorder rec;
    r.c->AddTickListener(&rec);
    r.c->Form.Sel[IDC_BAK_MODE] = 1;
    r.c->Form.Text[IDC_BAK_PARAM] = "40";
    r.c->OnBakModeChange();
    r.Start();
    r.c->Form.Check[IDC_BAK_ENABLE] = 1;
    r.c->OnBakEnable();
    r.Tick();
    ASSERT_FALSE(rec.records.empty());
    const TickRecord& t = rec.records.back();
    EXPECT_EQ(t.iHeaterChannel, r.c->VirtPBak_PowNum);
    EXPECT_EQ(t.iHeaterSent, 40);
    EXPECT_TRUE(t.bBakEnable);
    EXPECT_EQ(t.BakMode, 1);
    EXPECT_EQ(r.c->iLoopSent[r.c->VirtPBak_PowNum], 40);
}

}  // namespace
