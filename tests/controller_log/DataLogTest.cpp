#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "controller/Controller.h"
#include "controller/Cp1251.h"
#include "controller/DataLog.h"

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

int Columns(const std::string& line) {
    return static_cast<int>(std::count(line.begin(), line.end(), '\t')) + 1;
}

class DataLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kr52-datalog-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        for (const char* n : {"/log.txt", "/umask.txt"}) unlink((dir + n).c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
};

PidLog Pid(double base) {
    PidLog l;
    l.CuVal = base, l.SeVal = base + 1, l.Delta = -1.0, l.Prop = -10.0, l.Int = 0.5, l.Dif = 200.0,
    l.Res = 100.0;
    return l;
}

TEST(DataLogFormat, RecordsByLevel) {
    const PidLog none;
    const BrezLog brez;
    const std::string brief = "12\t 85.50\t  1.25\t 78.00\t 80.25\n";
    const std::string middle = "12\t 85.50\t  1.25\t 78.00\t 80.25\t40\t100\n";
    struct Case {
        int level;
        const std::string& text;
    } const cases[] = {{0, brief}, {-1, brief}, {1, middle}};
    for (const Case& c : cases)
        EXPECT_EQ(LogRecord(c.level, 12, 85.5, 1.25, 78.0, 80.25, 40, 100, none, none, brez),
                  c.text)
            << c.level;
}

TEST(DataLogFormat, DetailedHeaderAndRecordHave25Columns) {
    const std::string header =
        "Time\tTBak\tPBak\tTDef\tTCol\tPowBak\tPowCol"
        "\tПбCuVal\tПбSeVal\tПбDelta\tПбProp\tПбInt\tПбDif\tПбRes"
        "\tПкCuVal\tПкSeVal\tПкDelta\tПкProp\tПкInt\tПкDif\tПкRes"
        "\tБрSet\tБрКлап\tБрTim\tБрСрИс\n";
    EXPECT_EQ(LogHeader(2), header);
    EXPECT_EQ(LogHeader(3), header);
    EXPECT_EQ(Columns(header), 25);
    EXPECT_EQ(LogHeader(0), "Time\tTBak\tPBak\tTDef\tTCol\n");
    EXPECT_EQ(LogHeader(-1), LogHeader(0));
    EXPECT_EQ(LogHeader(1), "Time\tTBak\tPBak\tTDef\tTCol\tPowBak\tPowCol\n");

    BrezLog brez;
    brez.Set = 5, brez.Klap = 1, brez.Tim = 7, brez.Sum = 1234.5;
    const std::string record =
        LogRecord(2, 3, 101.0, 3200.0, -5.0625, 1000.0, 55, 0, Pid(60.0), Pid(78.6), brez);
    EXPECT_EQ(record,
              "3\t101.00\t3200.00\t -5.06\t1000.00\t55\t0"
              "\t 60.00\t 61.00\t -1.00\t-10.00\t  0.50\t200.00\t100.00"
              "\t 78.60\t 79.60\t -1.00\t-10.00\t  0.50\t200.00\t100.00"
              "\t5\t1\t7\t1234.50\n");
    EXPECT_EQ(Columns(record), 25);
    EXPECT_EQ(LogRecord(9, 3, 101.0, 3200.0, -5.0625, 1000.0, 55, 0, Pid(60.0), Pid(78.6), brez),
              record);
}

TEST(DataLogFormat, LongDateInCLocale) {
    const char* old = getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatLogTime(1797898281), "Tuesday, December 22, 2026 0:11:21");
    EXPECT_EQ(FormatLogTime(1709643849), "Tuesday, March 05, 2024 13:04:09");
    EXPECT_EQ(LogStartLine(1797898281), "Start: Tuesday, December 22, 2026 0:11:21;\n");
    EXPECT_EQ(LogStopLine(1709643849), "Stop: Tuesday, March 05, 2024 13:04:09\n\n");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(DataLogFile, FileHoldsWindows1251WithCrLf) {
    const std::string path = dir + "/log.txt";
    {
        std::ofstream old(path);
        old << "an older run that must go\n";
    }
    std::string error = "stale";
    auto log = DataLog::Open(path, error);
    ASSERT_TRUE(log) << error;
    EXPECT_EQ(log->Path(), path);
    EXPECT_TRUE(log->Write("Start: x;\n"));
    EXPECT_TRUE(log->Write("Bak mode=1;Мощность(%)= 40.00; \n"));
    EXPECT_TRUE(log->Write(LogHeader(2)));
    // Each line is on disk once the writer has taken it, before the log is closed.
    ASSERT_TRUE(log->Flush(30000));
    EXPECT_EQ(ReadBytes(path).substr(0, 11), "Start: x;\r\n");
    EXPECT_TRUE(log->Write("Stop: y\n\n"));
    EXPECT_FALSE(log->Failed());
    log.reset();

    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(bytes.substr(0, 11), "Start: x;\r\n");
    // "Мощность" in Windows-1251, percent sign kept.
    EXPECT_NE(bytes.find("Bak mode=1;\xCC\xEE\xF9\xED\xEE\xF1\xF2\xFC(%)= 40.00; \r\n"),
              std::string::npos);
    // "ПбCuVal" and "БрКлап".
    EXPECT_NE(bytes.find("\t\xCF\xE1"
                         "CuVal\t"),
              std::string::npos);
    EXPECT_NE(bytes.find("\t\xC1\xF0\xCA\xEB\xE0\xEF\t"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 11), "Stop: y\r\n\r\n");
    // Every line feed is preceded by a carriage return, and nothing is left of the old content.
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_FALSE(bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) << "bare LF at " << i;
    EXPECT_EQ(bytes.find("older"), std::string::npos);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 5);
}

// Each piece reaches the file on its own, with nobody flushing: the writer, asleep between
// pieces, is woken by each one; pieces of different lengths, one at a time and in bursts, keep
// their bytes exactly (the queue reuses its buffers).
TEST_F(DataLogFile, EachPieceIsWrittenWithoutAFlush) {
    const std::string path = dir + "/log.txt";
    std::string error;
    auto log = DataLog::Open(path, error);
    ASSERT_TRUE(log) << error;
    auto awaitFile = [&](const std::string& want) {
        for (int i = 0; i < 2000 && ReadBytes(path) != want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ReadBytes(path);
    };
    std::string want;
    const std::string pieces[] = {"Start: a long first line;\nwith two lines\n",
                                  "1\t 20.00\n",
                                  "Пб\n",
                                  "12345\t 20.00\t 30.00\n",
                                  "\n",
                                  "2\n"};
    for (const std::string& p : pieces) {
        ASSERT_TRUE(log->Write(p));
        for (char c : Utf8ToCp1251(p)) want += c == '\n' ? std::string("\r\n") : std::string(1, c);
        ASSERT_EQ(awaitFile(want), want);
    }
    for (int i = 0; i < 60; ++i) {  // within the queue's 64 pieces
        const std::string p =
            std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), 'x') + "\n";
        ASSERT_TRUE(log->Write(p));
        want += p.substr(0, p.size() - 1) + "\r\n";
    }
    EXPECT_EQ(awaitFile(want), want);
    EXPECT_FALSE(log->Failed());
}

TEST_F(DataLogFile, UnencodableTextWrittenAsQuestionMark) {
    const std::string path = dir + "/log.txt";
    std::string error;
    auto log = DataLog::Open(path, error);
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->Write("Режим ✓ 😀 \xFF\n"));
    log.reset();
    EXPECT_EQ(ReadBytes(path), "\xD0\xE5\xE6\xE8\xEC ? ? ?\r\n");
}

TEST_F(DataLogFile, CreatedWith0644UnderUmask) {
    const std::string path = dir + "/umask.txt";
    const mode_t old = umask(027);
    std::string error;
    auto log = DataLog::Open(path, error);
    umask(old);
    ASSERT_TRUE(log);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(DataLogFile, OpenFailureGivesReason) {
    std::string error;
    EXPECT_EQ(DataLog::Open("/nonexistent-kr52-dir/log.txt", error), nullptr);
    EXPECT_EQ(error, "No such file or directory");
}

TEST_F(DataLogFile, FullDiskDetected) {
    std::string error;
    auto log = DataLog::Open("/dev/full", error);
    if (!log) GTEST_SKIP() << "/dev/full: " << error;
    EXPECT_FALSE(log->Failed());
    EXPECT_TRUE(log->Write("12\t 85.50\n"));  // queued; the disk's answer comes later
    ASSERT_TRUE(log->Flush(30000));
    EXPECT_TRUE(log->Failed());
    EXPECT_TRUE(log->Write("13\t 85.50\n"));
    ASSERT_TRUE(log->Flush(30000));
    EXPECT_TRUE(log->Failed());   // stays set
    EXPECT_TRUE(log->Write(""));  // nothing to write cannot fail, but the failure is remembered
    EXPECT_TRUE(log->Failed());
    EXPECT_EQ(log->LostRecords(), 2);
    // Start, header and stop lines are no records: their loss is a failure, not a lost record.
    EXPECT_TRUE(log->Write("Start: Friday;\n", /*bRecord=*/false));
    ASSERT_TRUE(log->Flush(30000));
    EXPECT_EQ(log->LostRecords(), 2);
    EXPECT_EQ(log->FailureEpisodes(), 1);
    EXPECT_EQ(log->LastError(), "No space left on device");
}

// A regular file is locked for as long as it is open: a second open, here from another process,
// leaves the file as it is and names the holder.
TEST_F(DataLogFile, ALogInUseByAnotherProgramIsRefused) {
    const std::string path = dir + "/log.txt";
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        auto log = DataLog::Open(path, error);
        const bool ok = log && log->Write("1\t 20.00\n") && log->Flush(10000);
        char c = ok ? 1 : 0;
        if (write(ready[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(2);
        _exit(log && log->Close() ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1);
    std::string error;
    int holder = 0;
    EXPECT_EQ(DataLog::Open(path, error, {}, &holder), nullptr);
    EXPECT_EQ(holder, child);
    EXPECT_EQ(error, "the data log " + path + " is in use by another program (process " +
                         std::to_string(child) + ")");
    EXPECT_EQ(ReadBytes(path), "1\t 20.00\r\n") << "left whole";
    EXPECT_EQ(write(done[1], &c, 1), 1);
    int ws = 0;
    ASSERT_EQ(waitpid(child, &ws, 0), child);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    // Closed, it is free again, and emptied by the next open.
    holder = 0;
    auto log = DataLog::Open(path, error, {}, &holder);
    ASSERT_TRUE(log) << error;
    EXPECT_EQ(holder, 0);
    EXPECT_EQ(ReadBytes(path), "");
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// A disk that can be filled and freed again, and a sync that can be held: the writer's calls.
// The hooks share it, so a writer that outlives the test still finds it.
struct FlakyDisk : std::enable_shared_from_this<FlakyDisk> {
    std::mutex m;
    std::condition_variable cv;
    int iRoom = 1 << 30;     // bytes the disk takes before it is full
    int iSyncFails = 0;      // syncs still to fail
    bool bHoldSync = false;  // syncs wait until released
    int iSyncsWaiting = 0;

    DataLogHooks Hooks() {
        DataLogHooks h;
        h.Pwrite = [this, keep = shared_from_this()](int fd, const void* p, size_t n,
                                                     off_t at) -> ssize_t {
            std::lock_guard<std::mutex> lk(m);
            if (iRoom <= 0) {
                errno = ENOSPC;
                return -1;
            }
            const size_t take = std::min<size_t>(n, static_cast<size_t>(iRoom));
            const ssize_t r = ::pwrite(fd, p, take, at);
            if (r > 0) iRoom -= static_cast<int>(r);
            return r;
        };
        h.Sync = [this, keep = shared_from_this()](int) {
            std::unique_lock<std::mutex> lk(m);
            ++iSyncsWaiting;
            cv.notify_all();
            cv.wait(lk, [this] { return !bHoldSync; });
            --iSyncsWaiting;
            if (iSyncFails > 0) {
                --iSyncFails;
                errno = EIO;
                return -1;
            }
            return 0;
        };
        return h;
    }
    void Set(const std::function<void(FlakyDisk&)>& f) {
        std::lock_guard<std::mutex> lk(m);
        f(*this);
        cv.notify_all();
    }
    void AwaitHeldSync() {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [this] { return iSyncsWaiting > 0; });
    }
};

// A record cut short by a full disk is cut off again, so the record after it, once there is room,
// starts a line of its own; a failed sync cuts its record off too. Each failure after a success
// is a new episode.
TEST_F(DataLogFile, APartialRecordIsCutOffAndNeverMerged) {
    const std::string path = dir + "/log.txt";
    auto diskp = std::make_shared<FlakyDisk>();
    FlakyDisk& disk = *diskp;
    std::string error;
    auto log = DataLog::Open(path, error, disk.Hooks());
    ASSERT_TRUE(log) << error;
    auto put = [&](const std::string& text) {
        ASSERT_TRUE(log->Write(text));
        ASSERT_TRUE(log->Flush(30000));
    };
    put("1\t 20.00\n");
    disk.Set([](FlakyDisk& d) { d.iRoom = 5; });  // "2\t 20" fits, the rest does not
    put("2\t 20.00\n");
    EXPECT_EQ(ReadBytes(path), "1\t 20.00\r\n");
    put("3\t 20.00\n");
    EXPECT_EQ(log->FailureEpisodes(), 1);
    disk.Set([](FlakyDisk& d) { d.iRoom = 1 << 30; });
    put("4\t 20.00\n");
    EXPECT_EQ(ReadBytes(path), "1\t 20.00\r\n4\t 20.00\r\n");
    disk.Set([](FlakyDisk& d) { d.iSyncFails = 1; });
    put("5\t 20.00\n");
    put("6\t 20.00\n");
    EXPECT_EQ(log->FailureEpisodes(), 2);
    EXPECT_EQ(log->LostRecords(), 3);
    EXPECT_EQ(log->LastError(), "fdatasync: Input/output error");
    EXPECT_TRUE(log->Close());
    EXPECT_EQ(ReadBytes(path), "1\t 20.00\r\n4\t 20.00\r\n6\t 20.00\r\n");
}

// A disk that does not return from its sync: the queue takes 64 pieces and refuses the next, the
// caller never waits, and the close gives up after its wait with what is left counted as lost.
TEST_F(DataLogFile, ASlowDiskNeverHoldsUpTheWriter) {
    const std::string path = dir + "/log.txt";
    auto diskp = std::make_shared<FlakyDisk>();
    FlakyDisk& disk = *diskp;
    disk.bHoldSync = true;
    DataLogHooks hooks = disk.Hooks();
    hooks.iCloseWaitMs = 50;
    std::string error;
    auto log = DataLog::Open(path, error, hooks);
    ASSERT_TRUE(log) << error;
    ASSERT_TRUE(log->Write("0\n"));
    disk.AwaitHeldSync();  // the writer holds piece 0 in its sync
    for (int i = 1; i <= 64; ++i) ASSERT_TRUE(log->Write(std::to_string(i) + "\n")) << i;
    EXPECT_FALSE(log->Write("65\n"));
    EXPECT_EQ(log->LostRecords(), 1);
    EXPECT_EQ(log->FailureEpisodes(), 1);
    EXPECT_EQ(log->LastError(), "the disk is too slow: the write queue was full");
    EXPECT_FALSE(log->Close());
    EXPECT_EQ(log->LostRecords(), 66);  // 64 queued and the one in the sync, besides 65
    EXPECT_EQ(log->LastError(), "the disk did not take the last records within 1 s");
    EXPECT_FALSE(log->Write("66\n"));
    // The writer ends on its own; its failing sync is not counted a second time.
    disk.Set([](FlakyDisk& d) {
        d.iSyncFails = 1;
        d.bHoldSync = false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log->LostRecords(), 66);
}

// Allowed to wait, a full queue waits for the disk instead of losing the piece.
TEST_F(DataLogFile, AFullQueueMayWaitForRoom) {
    const std::string path = dir + "/log.txt";
    auto diskp = std::make_shared<FlakyDisk>();
    FlakyDisk& disk = *diskp;
    disk.bHoldSync = true;
    DataLogHooks hooks = disk.Hooks();
    hooks.iQueueCapacity = 2;
    hooks.iFullWaitMs = 600000;
    std::string error;
    auto log = DataLog::Open(path, error, hooks);
    ASSERT_TRUE(log) << error;
    ASSERT_TRUE(log->Write("0\n"));
    disk.AwaitHeldSync();
    ASSERT_TRUE(log->Write("1\n"));
    ASSERT_TRUE(log->Write("2\n"));
    std::thread release([&disk] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        disk.Set([](FlakyDisk& d) { d.bHoldSync = false; });
    });
    EXPECT_TRUE(log->Write("3\n"));  // waits until the writer has taken 1 and 2
    release.join();
    EXPECT_TRUE(log->Close());
    EXPECT_EQ(log->LostRecords(), 0);
    EXPECT_EQ(ReadBytes(path), "0\r\n1\r\n2\r\n3\r\n");
}

// Without a flush and without a later piece, each piece is in the file within a tick: the first
// (the writer asleep), one right after another (the writer looking by itself) and one after a
// pause long enough for the writer to go to sleep again.
TEST_F(DataLogFile, EachPieceReachesTheFileWithinATick) {
    const std::string path = dir + "/log.txt";
    DataLogHooks hooks;
    hooks.iIdleMs = 300;  // asleep again soon, so that the third case is quick
    std::string error;
    auto log = DataLog::Open(path, error, hooks);
    ASSERT_TRUE(log) << error;
    std::string want;
    auto queueAndAwait = [&](const std::string& piece) {
        want += piece.substr(0, piece.size() - 1) + "\r\n";
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(log->Write(piece));
        while (ReadBytes(path) != want &&
               std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - t0)
                            .count();
        EXPECT_EQ(ReadBytes(path), want);
        EXPECT_LT(ms, kMonitorPeriodMs) << piece;
    };
    queueAndAwait("1\t 20.00\n");
    queueAndAwait("2\t 20.00\n");
    queueAndAwait("3\t 20.00\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(hooks.iIdleMs + 2 * hooks.iPollMs));
    queueAndAwait("4\t 20.00\n");
    EXPECT_TRUE(log->Close());
    EXPECT_EQ(log->LostRecords(), 0);
}

}  // namespace
