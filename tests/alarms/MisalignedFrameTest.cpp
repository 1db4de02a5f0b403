// A reply that passes its checksum but carries bytes from somewhere else: the scripted box answers
// with temperature words no thermometer can give. Through the cycle with the alarm lifecycle and
// a data log: the loops depending on that thermometer get 0, nothing of the tick is shown, logged
// or lit, the alarm names the thermometer, and the tick costs a retry like a failed read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "alarms/AlarmLifecycle.h"
#include "tests/controller/ControllerRig.h"

namespace {

using Writes = std::vector<std::pair<int, int>>;
using Lines = std::vector<std::string>;

struct Recorder : AlarmListener {
    Lines lines;
    void OnAlarmEvent(const AlarmEvent& e) override { lines.push_back(AlarmEventLine(e)); }
};

std::int16_t Raw(double degrees) { return static_cast<std::int16_t>(degrees * 16); }

// Both loops on in mode 1 (heater 40 % on channel 0, valve threshold-timed on channel 1), the
// limits above every reading, a level-0 data log; one good tick.
struct Column : ControllerRig {
    AlarmLifecycle life;
    Recorder rec;
    std::string path;

    explicit Column(const std::string& name) {
        life.bAutoClear = true;
        life.AddListener(&rec);
        c->AddTickListener(&life);
        path = ::testing::TempDir() + "kr52_misaligned_" + std::to_string(::getpid()) + "_" + name +
               ".txt";
        box.Temp = TemperatureData{{Raw(70), Raw(80), Raw(60), Raw(20)}};
        for (int id : {IDC_BAK_TMAX, IDC_SLIV_TDEFMAX, IDC_SLIV_TCOLMAX}) c->Form.Text[id] = "130";
        c->Form.Sel[IDC_BAK_MODE] = 1;
        c->Form.Text[IDC_BAK_PARAM] = "40";
        c->Form.Check[IDC_BAK_ENABLE] = 1;
        c->Form.Sel[IDC_SLIV_MODE] = 1;
        c->Form.Text[IDC_SLIV_PARAM] = "60";
        c->Form.Check[IDC_SLIV_ENABLE] = 1;
        c->OnBakEnable();
        c->OnSlivEnable();
        c->Form.Sel[IDC_OUT_TYPE] = 0;
        c->Form.Check[IDC_FILE_WRITE] = 1;
        view.saveFileAnswer = true;
        view.saveFilePath = path;
        c->OnDataFileSwitch();
    }
    ~Column() { std::remove(path.c_str()); }
    std::string Log() {
        EXPECT_TRUE(c->DataFile && c->DataFile->Flush(30000));
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST(MisalignedFrame, ThermometerWordsNoThermometerGives) {
    // clang-format off
    const struct {
        const char* name;
        std::int16_t def, col, tank;  // words of thermometers 0, 1, 2 (the default assignment)
        Writes sent;
        Lines alarms;
    } cases[] = {
        // The soak's frame: 583.62, -382.50, 432.06.
        {"all three", 9338, -6120, 6913, {{0, 0}, {1, 0}},
         {"ALARM sensor Датчик Тбака: недостоверное значение 432.06",
          "ALARM sensor Датчик Тдеф: недостоверное значение 583.62",
          "ALARM sensor Датчик Ткол: недостоверное значение -382.50"}},
        {"tank", Raw(70), Raw(80), 6913, {{0, 0}},
         {"ALARM sensor Датчик Тбака: недостоверное значение 432.06"}},
        {"tank a sixteenth above 125", Raw(70), Raw(80), 2001, {{0, 0}},
         {"ALARM sensor Датчик Тбака: недостоверное значение 125.06"}},
        {"dephlegmator", 9338, Raw(80), Raw(60), {{1, 0}},
         {"ALARM sensor Датчик Тдеф: недостоверное значение 583.62"}},
        {"column a sixteenth below -55", Raw(70), -881, Raw(60), {{1, 0}},
         {"ALARM sensor Датчик Ткол: недостоверное значение -55.06"}},
    };
    // clang-format on
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Column r(k.name);
        r.Start();
        r.Tick();
        ASSERT_EQ(r.c->NumCycles, 1);
        const std::string log = r.Log();
        const MainForm before = r.c->Form;
        const double tbak = r.c->TBak, tdef = r.c->TDef, tcol = r.c->TCol;
        const TemperatureData good = r.box.Temp;

        r.box.Temp = TemperatureData{{k.def, k.col, k.tank, Raw(20)}};
        std::size_t mark = r.Mark();
        r.Tick();
        EXPECT_EQ(r.ChanWrites(mark), k.sent);
        EXPECT_EQ(r.c->NumCycles, 1);
        EXPECT_EQ(r.c->iLinkRetries, 2);
        EXPECT_EQ(r.c->LastTickRecord().kind, TickRecord::Kind::Failed);
        EXPECT_EQ(r.c->LastTickRecord().FailReason, k.alarms.front().substr(13));
        EXPECT_EQ(r.rec.lines, k.alarms);
        // Never a value, a lamp or a log record.
        EXPECT_EQ(r.c->TBak, tbak);
        EXPECT_EQ(r.c->TDef, tdef);
        EXPECT_EQ(r.c->TCol, tcol);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.c->Temp.Temp[i], good.Temp[i]) << i;
        r.c->UpdateData(false);
        for (int id : {IDC_CUR_TDEF, IDC_CUR_TCOL, IDC_CUR_TDIFF, IDC_CUR_TBAK, IDC_TEMP0,
                       IDC_TEMP1, IDC_TEMP2})
            EXPECT_EQ(r.c->Form.GetText(id), before.GetText(id)) << id;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.c->Form.Lamp[i], before.Lamp[i]) << i;
        EXPECT_EQ(r.Log(), log);

        // The retry budget, as for failed reads: the third such tick halts; each sends its 0s.
        r.Tick();
        EXPECT_EQ(r.c->iLinkRetries, 1);
        mark = r.Mark();
        r.Tick();
        EXPECT_EQ(r.ChanWrites(mark), k.sent);
        EXPECT_EQ(r.c->iLinkRetries, 0);
        EXPECT_EQ(r.c->StatusText, "Ошибка связи");
        EXPECT_EQ(r.rec.lines.size(), k.alarms.size() + 1);  // the same alarm goes on
        EXPECT_EQ(r.rec.lines.back(), "ALARM link Ошибка связи");
        EXPECT_EQ(r.Log(), log);

        // Readings again: the alarm has gone.
        r.box.Temp = good;
        r.c->OnRestart();
        r.Tick();
        EXPECT_EQ(r.c->NumCycles, 2);
        EXPECT_NE(std::find(r.rec.lines.begin(), r.rec.lines.end(), "CLEAR sensor"),
                  r.rec.lines.end());
    }
}

// The ends of the range are readings, and only the assigned thermometers count: input 3 may
// read anything until it is assigned.
TEST(MisalignedFrame, ReadingsAtTheEndsOfTheRangeAndUnassignedInputs) {
    {
        Column r("ends");
        r.box.Temp = TemperatureData{{Raw(-55), Raw(125), Raw(125), -32768}};
        r.Start();
        r.Tick();
        EXPECT_EQ(r.c->NumCycles, 1);
        EXPECT_EQ(r.c->TBak, 125.0);
        EXPECT_EQ(r.ChanWrites(), (Writes{{0, 40}, {1, 100}}));
        EXPECT_TRUE(r.rec.lines.empty());
    }
    {
        Column r("assigned");
        r.c->Form.Sel[IDC_TBAK_NUM] = 3;  // the tank on input 3, input 2 unassigned
        r.box.Temp = TemperatureData{{Raw(70), Raw(80), 6913, Raw(60)}};
        r.Start();
        r.Tick();
        EXPECT_EQ(r.c->NumCycles, 1);
        EXPECT_EQ(r.c->TBak, 60.0);
        r.box.Temp = TemperatureData{{Raw(70), Raw(80), Raw(60), 6913}};
        const std::size_t mark = r.Mark();
        r.Tick();
        EXPECT_EQ(r.c->NumCycles, 1);
        EXPECT_EQ(r.ChanWrites(mark), (Writes{{0, 0}}));
        EXPECT_EQ(r.rec.lines, (Lines{"ALARM sensor Датчик Тбака: недостоверное значение 432.06"}));
    }
}

}  // namespace
