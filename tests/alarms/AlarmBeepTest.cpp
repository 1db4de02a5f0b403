// The buzzer through the cycle against the scripted box: the lifecycle as a listener of the
// controller asks for SetBeep, and the cycle sends it after the regulation steps of that tick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "alarms/AlarmLifecycle.h"
#include "device/FrameCodec.h"
#include "tests/controller/ControllerRig.h"
#include "tests/support/CollectingTraceSink.h"

namespace {

struct Recorder : AlarmListener {
    std::vector<std::string> lines;
    void OnAlarmEvent(const AlarmEvent& e) override { lines.push_back(AlarmEventLine(e)); }
};

std::int16_t Raw(double degrees) { return static_cast<std::int16_t>(degrees * 16); }

class AlarmBeep : public ::testing::Test, public ControllerRig {
protected:
    AlarmBeep() : life([this] { c->RequestBeep(); }) {
        c->AddTickListener(&life);
        box.Temp = TemperatureData{{Raw(70.0), Raw(60.0), Raw(50.0), Raw(20.0)}};
        box.Power = PowerData{{0, 0, 0, 0}, 40, 50};
        // Heater regulating at 30 % power (mode 1), so each tick sends its channel command.
        c->Form.Sel[IDC_BAK_MODE] = 1;
        c->Form.Text[IDC_BAK_PARAM] = "30";
        c->OnBakModeChange();
        c->Form.Check[IDC_BAK_ENABLE] = 1;
        c->OnBakEnable();
    }
    void SetTDef(double t) { box.Temp.Temp[0] = Raw(t); }
    // What the box was asked for since `mark`: 'b' a beep, 'w' a channel write, 'r' a read.
    std::string Requests(std::size_t mark) const {
        std::string s;
        for (std::size_t i = mark; i < box.Requests.size(); ++i) {
            const int cmd = FrameCodec::HeaderCommand(box.Requests[i][0]);
            s += cmd == FrameCodec::kBeep ? 'b' : cmd == FrameCodec::kWritePowerChan ? 'w' : 'r';
        }
        return s;
    }
    AlarmLifecycle life;
};

// An onset beeps once in its own tick, after that tick's regulation command; again after the
// period; acknowledging stops it.
TEST_F(AlarmBeep, OnsetBeepsAtOnceThenEveryPeriodUntilAcknowledged) {
    Start();
    Tick();
    std::size_t mark = Mark();
    SetTDef(78.75);
    Tick();
    EXPECT_EQ(Requests(mark), "rrrwb");
    EXPECT_EQ(box.BeepCount, 1);
    for (int i = 0; i < 8; ++i) Tick();
    EXPECT_EQ(box.BeepCount, 1);
    mark = Mark();
    Tick();  // the ninth tick after the onset
    EXPECT_EQ(Requests(mark), "rrrwb");
    life.Acknowledge();
    for (int i = 0; i < 20; ++i) Tick();
    EXPECT_EQ(box.BeepCount, 2);
}

// A failed SetBeep is traced, costs no link retry and does not change the status; the next
// period beeps again.
TEST_F(AlarmBeep, FailedBeepIsNotALinkFailure) {
    CollectingTraceSink trace;
    Kr52hrd traced(port.get(), &trace);
    c->pHrd = &traced;
    life.Settings.iBeepPeriod = 1;
    fake->SetResponder([this](const FakeKr7052::Bytes& req) {
        FakeKr7052::Bytes reply = box.Answer(req);
        if (FrameCodec::HeaderCommand(req[0]) == FrameCodec::kBeep) reply.clear();
        return reply;
    });
    SetTDef(79);
    Start();
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(box.BeepCount, 5);
    EXPECT_EQ(c->iLinkRetries, 3);
    EXPECT_EQ(c->StatusText, "NumCycles=4");
    EXPECT_TRUE(trace.Contains("Kr52hrd::SetBeep:Error RS Read\n")) << trace.All();
}

// A lost link raises its alarm; while the halt lasts no frame goes out, no beep either; the
// beep owed comes after the regulation steps of the first tick after the restart.
TEST_F(AlarmBeep, NoBeepWhileHalted) {
    Start();
    Tick();
    box.fault = FaultKind::NoReply;
    for (int i = 0; i < 3; ++i) Tick();
    ASSERT_EQ(c->StatusText, "Ошибка связи");
    ASSERT_EQ(life.SummaryText(), "Ошибка связи (активна)");
    const std::size_t mark = Mark();
    for (int i = 0; i < 20; ++i) Tick();
    EXPECT_EQ(Mark(), mark);
    EXPECT_EQ(box.BeepCount, 0);
    box.fault = FaultKind::None;
    c->OnRestart();
    Tick();
    EXPECT_EQ(Requests(mark), "rrrwb");
    EXPECT_EQ(life.SummaryText(), "Ошибка связи (прошла, не квитирована)");
}

// A request made between ticks is sent after the next successful tick's regulation command,
// once, even when a listener asks again in that tick; switching monitoring off drops it.
TEST_F(AlarmBeep, RequestBetweenTicksGoesAfterTheRegulationSteps) {
    c->RemoveTickListener(&life);
    Start();
    Tick();
    c->RequestBeep();
    struct Again : TickListener {
        Controller* c;
        void OnTickRecord(const TickRecord&) override { c->RequestBeep(); }
    } again;
    again.c = c.get();
    c->AddTickListener(&again);
    std::size_t mark = Mark();
    Tick();
    EXPECT_EQ(Requests(mark), "rrrwb");
    c->RemoveTickListener(&again);
    c->RequestBeep();
    Stop();
    Start();
    mark = Mark();
    Tick();
    EXPECT_EQ(Requests(mark), "rrrw");
}

}  // namespace

namespace {

// A data log whose writes fail raises the "log" alarm with the reason at the next record; it is
// gone once a record is written again, and then clears when acknowledged.
TEST_F(AlarmBeep, FailingDataLogRaisesTheLogAlarm) {
    Recorder rec;
    life.AddListener(&rec);
    auto failing = std::make_shared<std::atomic<bool>>(false);
    c->LogHooks.Pwrite = [failing](int fd, const void* p, size_t n, off_t at) -> ssize_t {
        if (*failing) {
            errno = ENOSPC;
            return -1;
        }
        return ::pwrite(fd, p, n, at);
    };
    char dir[] = "/tmp/kr52-alarm-log-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/DataLog.txt";
    c->Form.Check[IDC_FILE_WRITE] = 1;
    view.saveFileAnswer = true;
    view.saveFilePath = path;
    c->OnDataFileSwitch();
    ASSERT_TRUE(c->DataFileOpen());
    Start();
    auto tick = [&](bool fail) {
        *failing = fail;
        Tick();
        ASSERT_TRUE(c->DataFile->Flush(30000));
    };
    tick(false);
    tick(true);  // this tick's record fails in the writer: its own record or the next one tells
    tick(true);
    EXPECT_EQ(rec.lines, std::vector<std::string>{
                             "ALARM log Ошибка записи файла данных: No space left on device"});
    EXPECT_EQ(box.BeepCount, 1);
    tick(false);
    tick(false);
    EXPECT_EQ(life.SummaryText(),
              "Ошибка записи файла данных: No space left on device (прошла, не квитирована)");
    life.Acknowledge();
    EXPECT_EQ(rec.lines.back(), "CLEAR log");
    Stop();
    c->Form.Check[IDC_FILE_WRITE] = 0;
    c->OnDataFileSwitch();
    std::filesystem::remove_all(dir);
}

}  // namespace
