// The lifecycle fed with tick records: raising, latching, acknowledging, the dead band, unknown
// conditions, the halts, the log and off entry points, and when it asks for the buzzer.
#include <gtest/gtest.h>

#include <vector>

#include "alarms/AlarmLifecycle.h"

namespace {

struct Recorder : AlarmListener {
    std::vector<std::string> lines;
    void OnAlarmEvent(const AlarmEvent& e) override { lines.push_back(AlarmEventLine(e)); }
    void OnAlarmAcknowledged(const AlarmEvent& e) override { lines.push_back(AlarmEventLine(e)); }
};

// A lifecycle fed by hand, with what it told and when it asked for the buzzer.
struct Feed {
    Feed() : life([this] { beeps.push_back(tick); }) { life.AddListener(&rec); }
    Feed(const Feed&) = delete;

    // One successful tick with the dephlegmator at `tdef` (limit 78.60), the others cold.
    void Tick(double tdef, double tbak = 20, double tcol = 20) {
        TickRecord r;
        r.kind = TickRecord::Kind::Tick;
        r.bMonitoring = true;
        r.iTickNum = ++tick;
        r.TDef = tdef;
        r.TBak = tbak;
        r.TCol = tcol;
        r.dSlivTDefMax = 78.6;
        r.dBakTMax = 98;
        r.dSlivTColMax = 95;
        life.OnTickRecord(r);
    }
    // A record without readings: a failed tick (optionally a halt) or a status change.
    void NoReading(TickRecord::Kind kind, bool linkHalt = false, bool dataHalt = false,
                   double staleTDef = 99) {
        TickRecord r;
        r.kind = kind;
        r.iTickNum = kind == TickRecord::Kind::Failed ? ++tick : tick;
        r.TDef = staleTDef;  // the last tick's values ride along; they say nothing now
        r.dSlivTDefMax = 78.6;
        r.bLinkHalt = linkHalt;
        r.bDataHalt = dataHalt;
        life.OnTickRecord(r);
    }
    AlarmLifecycle::State StateOf(AlarmKind k) const {
        for (const auto& s : life.ShownAlarms())
            if (s.Kind == k) return s.state;
        ADD_FAILURE() << "not shown";
        return AlarmLifecycle::State::Active;
    }

    int tick = 0;
    std::vector<int> beeps;  // the ticks at which a beep was asked for
    Recorder rec;
    AlarmLifecycle life;
};

class Lifecycle : public ::testing::Test, public Feed {};

using Lines = std::vector<std::string>;

// A reading hovering at the limit (it crosses 78.60 on every other tick) raises one alarm, in
// both modes; it goes only after five ticks below 78.35.
TEST_F(Lifecycle, HoveringAtTheLimitRaisesOneAlarm) {
    for (bool autoClear : {false, true}) {
        Feed t;
        t.life.bAutoClear = autoClear;
        for (int i = 0; i < 60; ++i) t.Tick(i % 2 ? 78.65 : 78.40);
        EXPECT_EQ(t.rec.lines, Lines{"ALARM TDef Тдеф 78.65 >= 78.60"});
        for (int i = 0; i < 4; ++i) t.Tick(78.30);
        t.Tick(78.50);  // back in the dead band: the count starts again
        for (int i = 0; i < 4; ++i) t.Tick(78.34);
        EXPECT_EQ(t.rec.lines.size(), 1u);
        t.Tick(78.34);
        if (autoClear)
            EXPECT_EQ(t.rec.lines.back(), "CLEAR TDef");
        else
            EXPECT_EQ(t.StateOf(AlarmKind::TDef), AlarmLifecycle::State::GoneUnacked);
    }
}

// Latched: a condition gone without acknowledgement stays shown; acknowledging it clears it.
// Acknowledged while present, it clears when the condition goes. A new onset raises it again.
TEST_F(Lifecycle, LatchedUntilAcknowledgedAndGone) {
    Tick(79.0);
    EXPECT_EQ(StateOf(AlarmKind::TDef), AlarmLifecycle::State::Active);
    EXPECT_EQ(life.SummaryText(), "Тдеф 79.00 >= 78.60 (активна)");
    for (int i = 0; i < 10; ++i) Tick(70);
    EXPECT_EQ(StateOf(AlarmKind::TDef), AlarmLifecycle::State::GoneUnacked);
    EXPECT_EQ(life.SummaryText(), "Тдеф 79.00 >= 78.60 (прошла, не квитирована)");
    Tick(80);  // back while latched: the same alarm, active again, no new event
    EXPECT_EQ(StateOf(AlarmKind::TDef), AlarmLifecycle::State::Active);
    life.Acknowledge();
    EXPECT_EQ(StateOf(AlarmKind::TDef), AlarmLifecycle::State::Acknowledged);
    for (int i = 0; i < 5; ++i) Tick(70);
    EXPECT_EQ(life.SummaryText(), "Аварий нет");
    Tick(70);
    Tick(78.6);  // exactly at the limit: a new onset
    Tick(70);
    for (int i = 0; i < 5; ++i) Tick(70);
    life.Acknowledge();  // gone before the acknowledgement: cleared by it
    EXPECT_EQ(rec.lines, (Lines{"ALARM TDef Тдеф 79.00 >= 78.60", "ACK TDef", "CLEAR TDef",
                                "ALARM TDef Тдеф 78.60 >= 78.60", "ACK TDef", "CLEAR TDef"}));
    EXPECT_TRUE(life.ShownAlarms().empty());
    EXPECT_EQ(life.Events().size(), 6u);
}

// While halted or switched off a temperature is unknown: a stale value above the limit raises
// nothing, and the ticks below the limit must be seen in a row again afterwards.
TEST_F(Lifecycle, NothingRaisesOrClearsWithoutAReading) {
    life.bAutoClear = true;
    NoReading(TickRecord::Kind::Failed);
    NoReading(TickRecord::Kind::Status);
    EXPECT_TRUE(rec.lines.empty());
    Tick(79);
    for (int i = 0; i < 4; ++i) Tick(70);
    for (auto kind : {TickRecord::Kind::Failed, TickRecord::Kind::Status}) {
        NoReading(kind, false, false, 70);
        for (int i = 0; i < 20; ++i) NoReading(TickRecord::Kind::Failed, false, false, 70);
        EXPECT_EQ(rec.lines.size(), 1u);
        for (int i = 0; i < 4; ++i) Tick(70);
        EXPECT_EQ(rec.lines.size(), 1u);
    }
    Tick(70);
    EXPECT_EQ(rec.lines, (Lines{"ALARM TDef Тдеф 79.00 >= 78.60", "CLEAR TDef"}));
}

// The halts raise their alarms; the next successful tick ends their condition. The data log's
// failure episode comes with every record, whatever its kind. Several alarms at once: the newest
// leads the summary and the others are counted.
TEST_F(Lifecycle, HaltsLogAndOffRaiseTheirAlarms) {
    Tick(20, 99);  // the tank
    NoReading(TickRecord::Kind::Failed);
    NoReading(TickRecord::Kind::Failed, true);
    NoReading(TickRecord::Kind::Failed, false, true);
    TickRecord logFailing;
    logFailing.kind = TickRecord::Kind::Status;
    logFailing.bLogFailing = true;
    logFailing.LogError = "No space left on device";
    life.OnTickRecord(logFailing);
    logFailing.LogError = "again";  // the same episode
    life.OnTickRecord(logFailing);
    life.RaiseOff(0, 60);
    life.RaiseOff(0, 60);
    life.RaiseOff(1, 100, "клапан отбора");  // a second channel: its own event
    EXPECT_EQ(rec.lines, (Lines{"ALARM TBak Тбака 99.00 >= 98.00", "ALARM link Ошибка связи",
                                "ALARM data Ошибка данных",
                                "ALARM log Ошибка записи файла данных: No space left on device",
                                "ALARM off Отключение не подтверждено: канал 0, 60 %",
                                "ALARM off Отключение не подтверждено: клапан отбора, канал 1, "
                                "100 %"}));
    EXPECT_EQ(life.SummaryText(),
              "Отключение не подтверждено: клапан отбора, канал 1, 100 % (активна), ещё 4");
    life.Acknowledge();
    rec.lines.clear();
    Tick(20, 20);  // the log is written again, the link and the data are back
    life.ClearOff();
    EXPECT_EQ(rec.lines, (Lines{"CLEAR log", "CLEAR link", "CLEAR data", "CLEAR off"}));
    EXPECT_EQ(life.SummaryText(), "Тбака 99.00 >= 98.00 (квитирована)");
    // The entry points for callers without a record.
    life.RaiseLog("by hand");
    life.ClearLog();
    EXPECT_EQ(rec.lines.back(), "ALARM log Ошибка записи файла данных: by hand");
    life.Acknowledge();
    EXPECT_EQ(rec.lines.back(), "CLEAR log");
}

// The buzzer: at the onset tick, again every iBeepPeriod successful ticks while unacknowledged
// (also after the condition has gone), never once acknowledged; period 0 only at the onset;
// bBeep 0 never. An onset between ticks sounds at the next successful tick.
TEST_F(Lifecycle, BeepsAtOnsetAndEveryPeriodUntilAcknowledged) {
    struct Case {
        int period;
        int bBeep;
        std::vector<int> want;
    } cases[] = {{9, 1, {3, 12, 22}}, {0, 1, {3}}, {1, 1, {3, 4, 5, 6}}, {9, 0, {}}};
    for (const Case& k : cases) {
        Feed t;
        t.life.Settings.iBeepPeriod = k.period;
        t.life.Settings.bBeep = k.bBeep;
        t.Tick(20);
        t.Tick(20);
        t.Tick(79);  // tick 3
        for (int i = 0; i < 10; ++i) t.Tick(70);
        t.NoReading(TickRecord::Kind::Failed);  // tick 14: no beep can go out; not counted
        for (int i = 0; i < 8; ++i) t.Tick(70);
        if (k.period == 1) t.beeps.resize(std::min<std::size_t>(t.beeps.size(), 4));
        EXPECT_EQ(t.beeps, k.want) << k.period << ' ' << k.bBeep;
        t.beeps.clear();
        t.life.Acknowledge();
        for (int i = 0; i < 30; ++i) t.Tick(70);
        EXPECT_TRUE(t.beeps.empty());
    }
    life.RaiseOff(0, 10);
    NoReading(TickRecord::Kind::Failed);
    EXPECT_TRUE(beeps.empty());
    Tick(20);
    EXPECT_EQ(beeps, std::vector<int>{2});
}

}  // namespace
