// The journal file, the program run at each event and the profile section "Alarms".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

#include "alarms/AlarmJournal.h"
#include "alarms/AlarmProgram.h"
#include "alarms/AlarmSettings.h"
#include "settings/ProfileStore.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/kr52-alarms-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

AlarmEvent Event(AlarmEvent::Type type, AlarmKind kind, std::string text) {
    AlarmEvent e;
    e.Time = std::chrono::system_clock::from_time_t(1766362281);
    e.Event = type;
    e.Kind = kind;
    e.Text = std::move(text);
    return e;
}

struct EnvGuard {
    std::string name;
    std::string old;
    bool had;
    EnvGuard(const char* n, const char* value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had) old = o;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvGuard() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(AlarmJournal, PathFollowsXdgDataHome) {
    {
        EnvGuard xdg("XDG_DATA_HOME", "/data/x");
        EXPECT_EQ(DefaultAlarmJournalPath(), "/data/x/KR7052/KR52/alarms.txt");
    }
    EnvGuard home("HOME", "/home/u");
    for (const char* v : {(const char*)nullptr, "", "relative/dir"}) {
        EnvGuard xdg("XDG_DATA_HOME", v);
        EXPECT_EQ(DefaultAlarmJournalPath(), "/home/u/.local/share/KR7052/KR52/alarms.txt");
    }
}

// One line per event, ISO 8601 time first, appended to what is there; the folders are made.
TEST(AlarmJournal, AppendsOneLinePerEvent) {
    TempDir dir;
    EnvGuard tz("TZ", "UTC-3");
    tzset();
    EnvGuard xdg("XDG_DATA_HOME", dir.path.c_str());
    const fs::path file = dir.path / "KR7052/KR52/alarms.txt";
    int failures = 0;
    {
        AlarmJournal j(DefaultAlarmJournalPath(), [&](const std::string&) { ++failures; });
        j.OnAlarmEvent(Event(AlarmEvent::Type::Alarm, AlarmKind::TDef, "Тдеф 78.75 >= 78.60"));
        j.OnAlarmAcknowledged(Event(AlarmEvent::Type::Ack, AlarmKind::TDef, "Тдеф"));
    }
    AlarmJournal again(file.string(), {});
    again.OnAlarmEvent(Event(AlarmEvent::Type::Alarm, AlarmKind::Log, "Ошибка записи\nфайла"));
    again.OnAlarmEvent(Event(AlarmEvent::Type::Clear, AlarmKind::TDef, "Тдеф"));
    ASSERT_TRUE(again.Flush(10000));
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(ReadAll(file),
              "2025-12-22T03:11:21+03:00 ALARM TDef Тдеф 78.75 >= 78.60\n"
              "2025-12-22T03:11:21+03:00 ACK TDef\n"
              "2025-12-22T03:11:21+03:00 ALARM log Ошибка записи файла\n"
              "2025-12-22T03:11:21+03:00 CLEAR TDef\n");
    EXPECT_EQ(failures, 0);
}

// A journal that cannot be written is said once per failure episode, never more.
TEST(AlarmJournal, FailureIsSaidOncePerEpisode) {
    TempDir dir;
    const fs::path file = dir.path / "alarms.txt";
    fs::create_directory(file);  // a folder where the file should be
    std::vector<std::string> said;
    AlarmJournal j(file.string(), [&](const std::string& m) { said.push_back(m); });
    const auto e = Event(AlarmEvent::Type::Alarm, AlarmKind::TBak, "Тбака 99.00 >= 98.00");
    j.OnAlarmEvent(e);
    j.OnAlarmEvent(e);
    ASSERT_TRUE(j.Flush(10000));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(file.string()), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(std::strerror(EISDIR)), std::string::npos) << said[0];
    fs::remove(file);
    j.OnAlarmEvent(e);  // written: the episode ends
    ASSERT_TRUE(j.Flush(10000));
    fs::remove(file);
    fs::create_directory(file);
    j.OnAlarmEvent(e);
    ASSERT_TRUE(j.Flush(10000));
    EXPECT_EQ(said.size(), 2u);
}

// A folder that cannot be made is the reason told (a read-only disk says "Read-only file
// system"), not the file's absence that follows from it.
TEST(AlarmJournal, TheReasonIsWhyTheFolderCouldNotBeMade) {
    const std::string dir = "/sys/kr52-journal-test";
    if (::mkdir(dir.c_str(), 0755) == 0) {
        ::rmdir(dir.c_str());
        GTEST_SKIP() << "/sys can be written here";
    }
    const int why = errno;
    if (why == ENOENT) GTEST_SKIP() << "no /sys";
    EXPECT_EQ(AppendJournalLine(dir + "/alarms.txt", "x\n"), std::strerror(why));
}

// A FIFO nobody reads is not waited on (the journal's thread would hang on it for good).
TEST(AlarmJournal, AFifoWithoutAReaderIsAFailureNotAWait) {
    TempDir dir;
    const std::string fifo = (dir.path / "alarms.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(AppendJournalLine(fifo, "x\n"), "no process reads this FIFO");
}

// The journal's disk takes 5 s a write (a hung network home): the events are taken at once and
// written by the journal's thread, in order; a failure there is told once for the episode.
TEST(AlarmJournal, ASlowDiskNeverHoldsUpTheCaller) {
    std::mutex m;
    std::condition_variable cv;
    bool released = false, releasedByTest = false;
    std::vector<std::string> written;
    AlarmJournalHooks hooks;
    hooks.Append = [&](const std::string&, const std::string& line) {
        std::unique_lock<std::mutex> lk(m);
        // The guard only keeps a broken journal from hanging the test.
        releasedByTest = cv.wait_for(lk, std::chrono::seconds(5), [&] { return released; });
        written.push_back(line);
        return std::string(written.size() == 3 ? "Read-only file system" : "");
    };
    std::vector<std::string> said;
    std::mutex saidMutex;
    AlarmJournal j(
        "/slow/alarms.txt",
        [&](const std::string& text) {
            std::lock_guard<std::mutex> lk(saidMutex);
            said.push_back(text);
        },
        hooks);
    for (const char* t : {"Тдеф 78.75 >= 78.60", "Тдеф", "Тбака 99.00 >= 98.00", "Тбака"})
        j.OnAlarmEvent(Event(AlarmEvent::Type::Alarm, AlarmKind::TDef, t));
    {
        std::lock_guard<std::mutex> lk(m);
        released = true;  // only now: every event above was taken while the disk hung
    }
    cv.notify_all();
    ASSERT_TRUE(j.Flush(30000));
    EXPECT_TRUE(releasedByTest) << "an event waited for the journal's disk";
    ASSERT_EQ(written.size(), 4u);
    EXPECT_NE(written[0].find("Тдеф 78.75 >= 78.60\n"), std::string::npos) << written[0];
    EXPECT_NE(written[3].find("Тбака\n"), std::string::npos) << written[3];
    std::lock_guard<std::mutex> lk(saidMutex);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Ошибка записи журнала аварий /slow/alarms.txt: Read-only file system"}));
}

// The program gets EVENT KIND TEXT as separate arguments (no shell: the text's quotes and
// semicolons stay text), one run at a time, in order.
TEST(AlarmProgram, RunsTheProgramWithItsArguments) {
    TempDir dir;
    const fs::path out = dir.path / "calls.txt";
    const fs::path script = dir.path / "notify.sh";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> '" << out.string()
          << "'; done\necho >> '" << out.string() << "'\necho to-stdout\n";
    }
    chmod(script.c_str(), 0755);
    std::vector<std::string> said;
    std::mutex m;
    AlarmProgram p(script.string(), [&](const std::string& s) {
        std::lock_guard<std::mutex> g(m);
        said.push_back(s);
    });
    p.OnAlarmEvent(Event(AlarmEvent::Type::Alarm, AlarmKind::TDef, "Тдеф 78.75 >= 78.60"));
    p.OnAlarmEvent(Event(AlarmEvent::Type::Alarm, AlarmKind::Link, "x'; rm -rf $HOME; `id`"));
    p.OnAlarmEvent(Event(AlarmEvent::Type::Clear, AlarmKind::TDef, "Тдеф"));
    p.Finish(std::chrono::seconds(30));
    EXPECT_EQ(ReadAll(out),
              "[ALARM][TDef][Тдеф 78.75 >= 78.60]\n"
              "[ALARM][link][x'; rm -rf $HOME; `id`]\n"
              "[CLEAR][TDef][Тдеф]\n");
    EXPECT_TRUE(said.empty());
}

// A missing program and a failing one are said once each; one that outruns its time limit is
// killed and the next event still gets its run.
TEST(AlarmProgram, FailuresAreSaidOnce) {
    TempDir dir;
    std::vector<std::string> said;
    std::mutex m;
    auto say = [&](const std::string& s) {
        std::lock_guard<std::mutex> g(m);
        said.push_back(s);
    };
    const auto e = Event(AlarmEvent::Type::Alarm, AlarmKind::TBak, "t");
    {
        AlarmProgram p((dir.path / "missing").string(), say);
        p.OnAlarmEvent(e);
        p.OnAlarmEvent(e);
        p.Finish(std::chrono::seconds(30));
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("cannot run it"), std::string::npos) << said[0];

    said.clear();
    const fs::path script = dir.path / "slow.sh";
    const fs::path out = dir.path / "ran.txt";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\necho \"$2\" >> '" << out.string()
          << "'\n[ \"$2\" = TBak ] && exec sleep 60\nexit 3\n";
    }
    chmod(script.c_str(), 0755);
    {
        AlarmProgram p(script.string(), say, std::chrono::milliseconds(1500));
        p.OnAlarmEvent(e);
        p.OnAlarmEvent(Event(AlarmEvent::Type::Alarm, AlarmKind::TCol, "c"));
        p.OnAlarmEvent(Event(AlarmEvent::Type::Alarm, AlarmKind::TDef, "d"));
        p.Finish(std::chrono::seconds(30));
    }
    EXPECT_EQ(ReadAll(out), "TBak\nTCol\nTDef\n");
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("killed"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("exit status 3"), std::string::npos) << said[1];
}

TEST(AlarmSettings, RoundTripAndDefaults) {
    MemoryProfileStore store;
    AlarmSettings s;
    EXPECT_FALSE(LoadAlarmSettings(store, s));
    EXPECT_EQ(s.bBeep, 1);
    EXPECT_EQ(s.iBeepPeriod, 9);
    EXPECT_EQ(s.dAlarmDeadband, 0.25);
    const AlarmSettings stored{0, 0, 0.125};
    ASSERT_TRUE(SaveAlarmSettings(store, stored));
    EXPECT_EQ(store.values[std::make_pair(std::string("Alarms"), std::string("iBeepPeriod"))], "0");
    AlarmSettings back;
    EXPECT_TRUE(LoadAlarmSettings(store, back));
    EXPECT_EQ(back.bBeep, 0);
    EXPECT_EQ(back.iBeepPeriod, 0);
    EXPECT_EQ(back.dAlarmDeadband, 0.125);
    // Out of range: each key alone falls back to its default.
    store.values[{"Alarms", "bBeep"}] = "7";
    store.values[{"Alarms", "iBeepPeriod"}] = "-3";
    store.values[{"Alarms", "dAlarmDeadband"}] = "-1";
    EXPECT_FALSE(LoadAlarmSettings(store, back));
    EXPECT_EQ(back.bBeep, 1);
    EXPECT_EQ(back.iBeepPeriod, 9);
    EXPECT_EQ(back.dAlarmDeadband, 0.25);
    store.bFailWrites = true;
    EXPECT_FALSE(SaveAlarmSettings(store, stored));
}

}  // namespace
