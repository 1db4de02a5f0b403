// Alarms in `kr52ctl monitor`: the lines on stdout (also with --quiet), the buzzer and its
// options, the journal file and the program run at each event; in-process against the scripted
// box, and as a program against its simulated column.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <regex>
#include <sstream>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "tests/monitor/MonitorFixture.h"
#include "tests/support/FakeKr7052.h"
#include "tests/support/FakeSerialDriver.h"
#include "tools/MonitorCommand.h"

using namespace monitor_test;

namespace {

// A script that appends its arguments, each in brackets, as one line to `out`.
std::string WriteArgsScript(const ScratchDir& dir, const std::string& out) {
    const std::string path = dir / "notify.sh";
    std::ofstream s(path);
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> '" << out << "'; done\necho >> '"
      << out << "'\n";
    s.close();
    ::chmod(path.c_str(), 0755);
    return path;
}

// The scripted box behind the real port and protocol objects; the dephlegmator reads the
// script's temperature of the tick (one temperature read per tick), the last one after its end.
struct ScriptedRig {
    MemoryProfileStore profile;
    FakeKr7052 box;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    std::ostringstream out, err;
    std::vector<double> tdef;
    int reads = 0;

    ScriptedRig() {
        auto drv = std::make_unique<FakeSerialDriver>();
        drv->SetResponder([this](const FakeKr7052::Bytes& req) {
            if (!req.empty() && (req[0] >> 4) == 1) {  // the temperature block
                const double t =
                    tdef.empty() ? 20 : tdef[std::min<std::size_t>(reads, tdef.size() - 1)];
                box.Temp.Temp[0] = static_cast<std::int16_t>(t * 16);
                ++reads;
            }
            return box.Answer(req);
        });
        port = std::make_unique<RS232>(profile, std::move(drv));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
    }
};

// Onset at tick 3, hovering at the limit for nine ticks, then five ticks well below: one ALARM,
// one CLEAR, each on stdout despite --quiet, in the journal and passed to the program; the
// buzzer at the onset and after the period, or as the options say.
TEST(MonitorAlarms, EventsReachStdoutJournalProgramAndBuzzer) {
    const struct {
        bool noBeep;
        long long every;
        int beeps;
    } cases[] = {{false, -1, 2}, {true, -1, 0}, {false, 0, 1}, {false, 4, 4}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.noBeep) + " " + std::to_string(k.every));
        ScratchDir dir;
        ScriptedRig rig;
        rig.tdef = {70, 70, 78.75};
        for (int i = 0; i < 9; ++i) rig.tdef.push_back(i % 2 ? 78.7 : 78.5);
        for (int i = 0; i < 8; ++i) rig.tdef.push_back(70);
        MonitorOptions o;
        o.iTickMs = 0;
        o.iTicks = 20;
        o.bQuiet = true;
        o.bNoBeep = k.noBeep;
        o.iBeepEvery = k.every;
        o.AlarmLogPath = dir / "journal.txt";
        o.OnAlarm = WriteArgsScript(dir, dir / "calls.txt");
        ASSERT_EQ(RunMonitor(o, *rig.hrd, rig.profile, rig.out, rig.err), 0) << rig.err.str();
        EXPECT_EQ(rig.err.str(), "");
        EXPECT_EQ(rig.out.str(),
                  "Запуск...\nALARM TDef Тдеф 78.75 >= 78.60\nCLEAR TDef\nОстановлен\n");
        EXPECT_EQ(rig.box.BeepCount, k.beeps);
        const std::vector<std::string> journal = Lines(Slurp(dir / "journal.txt"));
        ASSERT_EQ(journal.size(), 2u);
        const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d )");
        EXPECT_TRUE(std::regex_search(journal[0], iso, std::regex_constants::match_continuous))
            << journal[0];
        EXPECT_EQ(journal[0].substr(26), "ALARM TDef Тдеф 78.75 >= 78.60");
        EXPECT_EQ(journal[1].substr(26), "CLEAR TDef");
        EXPECT_EQ(Slurp(dir / "calls.txt"),
                  "[ALARM][TDef][Тдеф 78.75 >= 78.60]\n[CLEAR][TDef][Тдеф]\n");
    }
}

// The journal goes to $XDG_DATA_HOME/KR7052/KR52/alarms.txt unless --alarm-log says otherwise;
// a journal that cannot be written is said once and the run goes on; a missing program too.
TEST(MonitorAlarms, JournalFailureAndMissingProgramAreSaidOnce) {
    ScratchDir dir;
    ScriptedRig rig;
    rig.tdef = {79, 70, 70, 70, 70, 70, 79, 79};
    MonitorOptions o;
    o.iTickMs = 0;
    o.iTicks = 8;
    o.bQuiet = true;
    o.AlarmLogPath = dir / "blocker/alarms.txt";
    std::ofstream(dir / "blocker") << "a file where the folder should be";
    o.OnAlarm = dir / "missing-program";
    ASSERT_EQ(RunMonitor(o, *rig.hrd, rig.profile, rig.out, rig.err), 0);
    EXPECT_EQ(rig.out.str(),
              "Запуск...\nALARM TDef Тдеф 79.00 >= 78.60\nCLEAR TDef\n"
              "ALARM TDef Тдеф 79.00 >= 78.60\nОстановлен\n");
    // Each told from its own thread: in either order.
    std::vector<std::string> err = Lines(rig.err.str());
    ASSERT_EQ(err.size(), 2u) << rig.err.str();
    if (err[0].find("--on-alarm") != std::string::npos) std::swap(err[0], err[1]);
    EXPECT_EQ(err[0].rfind("kr52ctl: monitor: Ошибка записи журнала аварий " + o.AlarmLogPath, 0),
              0u)
        << err[0];
    EXPECT_EQ(err[1].rfind("kr52ctl: monitor: --on-alarm: " + o.OnAlarm + ": cannot run it", 0), 0u)
        << err[1];

    ScriptedRig again;
    again.tdef = {79};
    o = MonitorOptions{};
    o.iTickMs = 0;
    o.iTicks = 1;
    ASSERT_EQ(RunMonitor(o, *again.hrd, again.profile, again.out, again.err), 0);
    EXPECT_EQ(Lines(Slurp(dir / "KR7052/KR52/alarms.txt")).size(), 1u);
}

TEST(MonitorAlarms, OptionErrorsNameTheOption) {
    const struct {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"--beep-every", "x"}, "--beep-every"},
        {{"--beep-every", "-1"}, "--beep-every"},
        {{"--alarm-log", ""}, "--alarm-log"},
        {{"--on-alarm", ""}, "--on-alarm"},
    };
    for (const auto& c : cases) {
        MonitorOptions o;
        std::string usage;
        EXPECT_FALSE(ParseMonitorOptions(c.args, o, usage));
        EXPECT_NE(usage.find(c.err), std::string::npos) << usage;
    }
    MonitorOptions o;
    std::string usage;
    ASSERT_TRUE(ParseMonitorOptions(
        {"--no-beep", "--beep-every", "3", "--alarm-log", "a.txt", "--on-alarm", "notify"}, o,
        usage));
    EXPECT_TRUE(o.bNoBeep);
    EXPECT_EQ(o.iBeepEvery, 3);
    EXPECT_EQ(o.AlarmLogPath, "a.txt");
    EXPECT_EQ(o.OnAlarm, "notify");
}

// The lost link of a headless run on the simulated column reaches the program, the journal and
// stdout, and its clearing after the restart too.
TEST(MonitorAlarms, LostLinkReachesTheProgram) {
    ScratchDir dir;
    const std::string calls = dir / "calls.txt";
    const Result r =
        monitor_test::Run({KR52CTL_PATH, "--simulate", "--sim-faults", "unplug:14@10", "monitor",
                           "--tick-ms", "0", "--ticks", "12", "--restart-after", "2", "--quiet",
                           "--on-alarm", WriteArgsScript(dir, calls)},
                          dir / "stderr");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "Запуск...\nОшибка связи\nALARM link Ошибка связи\nЗапуск...\nCLEAR link\n"
              "Остановлен\n");
    EXPECT_EQ(Slurp(calls), "[ALARM][link][Ошибка связи]\n[CLEAR][link][Ошибка связи]\n");
    const std::vector<std::string> journal = Lines(Slurp(dir / "KR7052/KR52/alarms.txt"));
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].substr(26), "ALARM link Ошибка связи");
}

}  // namespace

namespace {

// A box that acknowledges the heater's 0 but keeps the channel on: the run ends with status 3,
// the warning, and the "off" alarm on stdout and for the program.
TEST(MonitorAlarms, UnconfirmedSwitchOffRaisesTheOffAlarm) {
    ScratchDir dir;
    ScriptedRig rig;
    WriteRegulatingPreset(rig.profile, 2, "Нагрев");
    FakeSerialDriver* drv = static_cast<FakeSerialDriver*>(&rig.port->Driver());
    drv->SetResponder([&rig](const FakeKr7052::Bytes& req) {
        const PowerData before = rig.box.Power;
        FakeKr7052::Bytes reply = rig.box.Answer(req);
        if (req.size() == 4 && (req[0] >> 4) == 9 && req[2] == 0) rig.box.Power = before;
        return reply;
    });
    const std::string calls = dir / "calls.txt";
    MonitorOptions o;
    o.iSlot = 2;
    o.bHeater = true;
    o.iTickMs = 0;
    o.iTicks = 3;
    o.iOffTimeout = 0;
    o.bQuiet = true;
    o.AlarmLogPath = dir / "journal.txt";
    o.OnAlarm = WriteArgsScript(dir, calls);
    EXPECT_EQ(RunMonitor(o, *rig.hrd, rig.profile, rig.out, rig.err), 3) << rig.err.str();
    EXPECT_NE(rig.err.str().find("may still be on"), std::string::npos) << rig.err.str();
    EXPECT_EQ(rig.out.str(),
              "Запуск...\nОстановлен\n"
              "ALARM off Отключение не подтверждено: нагреватель, канал 0, 100 %\n");
    EXPECT_EQ(Slurp(calls),
              "[ALARM][off][Отключение не подтверждено: нагреватель, канал 0, 100 %]\n");
    EXPECT_EQ(Lines(Slurp(dir / "journal.txt")).size(), 1u);
}

}  // namespace
