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
    r.box.fault = FaultKind::NoReply;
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

// What is in force, not what the fields say: the setpoint the regulator steps with (a setpoint
// typed while the loop runs waits for the loop's next reset) and the powers the box reports for
// the loops' channels, whoever set them.
TEST(TickRecord, SetpointsInForceAndPowersReadBack) {
    ControllerRig r;
    r.box.Temp = TemperatureData{{Raw(78.0), Raw(79.0), Raw(60.0), Raw(20.0)}};
    r.box.Power.Power[0] = 70;  // a hot start: the heater's channel at 70 % and no loop on
    Recorder rec;
    r.c->AddTickListener(&rec);
    r.c->Form.Sel[IDC_BAK_MODE] = 3;
    r.c->Form.Text[IDC_BAK_PARAM] = "61";
    r.c->OnBakModeChange();
    r.c->Form.Sel[IDC_SLIV_MODE] = 2;
    r.c->Form.Text[IDC_SLIV_PARAM] = "78.4";
    r.c->OnSlivModeChange();
    r.Start();
    r.Tick();
    TickRecord t = rec.records.back();
    EXPECT_EQ(t.PowBak, 0);
    EXPECT_EQ(t.PowBakRead, 70);
    EXPECT_EQ(t.PowColRead, r.box.Power.Power[1]);
    EXPECT_FALSE(t.bBakPidStep);
    EXPECT_FALSE(t.bSlivPidStep);

    r.c->Form.Check[IDC_BAK_ENABLE] = 1;
    r.c->OnBakEnable();
    r.c->Form.Check[IDC_SLIV_ENABLE] = 1;
    r.c->OnSlivEnable();
    r.Tick();
    t = rec.records.back();
    EXPECT_TRUE(t.bBakPidStep);
    EXPECT_DOUBLE_EQ(t.dBakSeVal, 61.0);
    EXPECT_TRUE(t.bSlivPidStep);
    EXPECT_DOUBLE_EQ(t.dSlivSeVal, 78.4);
    EXPECT_EQ(t.PowBakRead, 70);  // read before this tick's command
    const int sent = t.iHeaterSent;
    // A new setpoint typed while the loop runs is the field's, not the regulator's.
    r.c->Form.Text[IDC_BAK_PARAM] = "65";
    r.Tick();
    t = rec.records.back();
    EXPECT_DOUBLE_EQ(t.dBakNagrevParam, 65.0);
    EXPECT_DOUBLE_EQ(t.dBakSeVal, 61.0);
    EXPECT_EQ(t.PowBakRead, sent);  // the box now reports the loop's command
    // A failed tick keeps what the last good one had in force.
    r.box.fault = FaultKind::NoReply;
    r.Tick();
    EXPECT_EQ(rec.records.back().kind, TickRecord::Kind::Failed);
    EXPECT_TRUE(rec.records.back().bBakPidStep);
    r.box.fault = FaultKind::None;
    // The heater switched off: no setpoint in force for it; draw-off regulates on.
    r.c->Form.Check[IDC_BAK_ENABLE] = 0;
    r.c->OnBakEnable();
    r.Tick();
    t = rec.records.back();
    EXPECT_FALSE(t.bBakPidStep);
    EXPECT_TRUE(t.bSlivPidStep);
    EXPECT_EQ(t.PowBakRead, 0);
    // Monitoring off: nothing in force, and nothing left over into the next run's start.
    r.Stop();
    EXPECT_FALSE(rec.records.back().bSlivPidStep);
    r.Start();
    EXPECT_EQ(rec.records.back().Status, "Запуск...");
    EXPECT_FALSE(rec.records.back().bSlivPidStep);
    r.Tick();
    EXPECT_TRUE(rec.records.back().bSlivPidStep);
}

}  // namespace
