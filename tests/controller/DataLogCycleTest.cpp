// The data log as the cycle writes it: the switch, the frame lines, the records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/controller/ControllerRig.h"

namespace {

// Binary mode keeps the line ends as they are in the file, which lets tests compare "\r\n"
// exactly.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits at "\r\n". An empty line in the middle or at the end is kept, but a final line end adds
// no extra entry: "a\r\n\r\n" gives "a" and "". A last piece without a line end is returned too.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// Searching backwards from position 0 can match at the start alone, so the rest of the line is not
// scanned.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

class DataLogCycleTest : public ::testing::Test, public ControllerRig {
protected:
    std::string path;
    void SetUp() override {
        // The process number and the test name make the path unique, so tests run in parallel do
        // not meet on one file and its lock.
        path = ::testing::TempDir() + "kr52_log_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        box.Temp = TemperatureData{{Raw(60.0), Raw(70.0), Raw(80.0), 0}};
    }
    void TearDown() override { std::remove(path.c_str()); }
    static std::int16_t Raw(double d) { return static_cast<std::int16_t>(d * 16); }

    // The level and the parameter switch are set before the file is opened, because the level list
    // is locked while a log is open. The view's scripted answer stands in for the save dialog.
    void OpenLog(int level, bool params) {
        c->Form.Sel[IDC_OUT_TYPE] = level;
        c->Form.Check[IDC_PARAM_OUT] = params ? 1 : 0;
        c->Form.Check[IDC_FILE_WRITE] = 1;
        view.saveFileAnswer = true;
        view.saveFilePath = path;
        c->OnDataFileSwitch();
        ASSERT_TRUE(c->DataFileOpen());
    }
    // The file once the writer has taken everything queued so far.
    std::string Written() {
        // Records are queued and written later, so an open log must be flushed before the file is
        // read. After the switch is turned off there is no log object left to flush, and the file
        // is read as it stands.
        if (c->DataFile) {
            EXPECT_TRUE(c->DataFile->Flush(30000));
        }
        return ReadFile(path);
    }
    int Count(const std::vector<std::string>& lines, const char* prefix) {
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return StartsWith(l, prefix); }));
    }
};

// Walks the switch through open, close and a cancelled dialog, with the level list locked exactly
// while a file is open.
TEST_F(DataLogCycleTest, SwitchAsksForTheFileAndDisablesTheLevelList) {
    OpenLog(1, false);
    ASSERT_EQ(view.saveRequests.size(), 1u);
    const SaveFileRequest& r = view.saveRequests[0];
    EXPECT_EQ(r.Title, "Запись данных в текстовый файл");
    EXPECT_EQ(r.Filter, "Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*||");
    EXPECT_EQ(r.DefaultExt, "txt");
    EXPECT_EQ(r.ProposedName, "DataLog.txt");
    EXPECT_TRUE(r.ConfirmOverwrite);
    EXPECT_EQ(c->DataFileName, path);
    EXPECT_FALSE(c->Form.IsEnabled(IDC_OUT_TYPE));
    // Monitoring on and off keeps the list disabled while the file is open.
    Start();
    Stop();
    EXPECT_FALSE(c->Form.IsEnabled(IDC_OUT_TYPE));

    c->Form.Check[IDC_FILE_WRITE] = 0;
    c->OnDataFileSwitch();
    EXPECT_FALSE(c->DataFileOpen());
    EXPECT_TRUE(c->Form.IsEnabled(IDC_OUT_TYPE));
    // The next dialog proposes the file chosen last.
    c->Form.Check[IDC_FILE_WRITE] = 1;
    view.saveFileAnswer = false;
    c->OnDataFileSwitch();
    EXPECT_EQ(view.saveRequests.back().ProposedName, path);
    EXPECT_FALSE(c->DataFileOpen());
    // A cancelled dialog puts the switch back to off in both the state and the form, and without a
    // message, since the user chose it.
    EXPECT_EQ(c->bFileWrite, 0);
    EXPECT_EQ(c->Form.GetCheck(IDC_FILE_WRITE), 0);
    EXPECT_TRUE(view.messages.empty());
}

// The directory does not exist, so the open fails. Unlike a cancelled dialog this gives a message,
// but the switch and the level list end up in the same state.
TEST_F(DataLogCycleTest, FileThatCannotBeOpenedIsSaid) {
    c->Form.Check[IDC_FILE_WRITE] = 1;
    view.saveFileAnswer = true;
    view.saveFilePath = "/nonexistent-dir/log.txt";
    c->OnDataFileSwitch();
    EXPECT_EQ(view.messages, std::vector<std::string>{"Error open /nonexistent-dir/log.txt"});
    EXPECT_FALSE(c->DataFileOpen());
    EXPECT_EQ(c->bFileWrite, 0);
    EXPECT_EQ(c->Form.GetCheck(IDC_FILE_WRITE), 0);
    EXPECT_TRUE(c->Form.IsEnabled(IDC_OUT_TYPE));
}

// A log another writer holds (here a second open in this process, whose number the lock does not
// tell) is said as such, not as "Error open", and left whole.
TEST_F(DataLogCycleTest, FileInUseByAnotherWriterIsSaid) {
    std::string error;
    auto other = DataLog::Open(path, error);
    ASSERT_TRUE(other) << error;
    // The flush matters: the line has to be in the file before the second open, or the last check
    // could not show that the refused open left the content alone. The writer turns "\n" into
    // "\r\n".
    ASSERT_TRUE(other->Write("1\t 20.00\n") && other->Flush(10000));
    c->Form.Check[IDC_FILE_WRITE] = 1;
    view.saveFileAnswer = true;
    view.saveFilePath = path;
    c->OnDataFileSwitch();
    EXPECT_EQ(view.messages,
              std::vector<std::string>{"the data log " + path + " is in use by another program"});
    EXPECT_FALSE(c->DataFileOpen());
    EXPECT_EQ(c->Form.GetCheck(IDC_FILE_WRITE), 0);
    EXPECT_EQ(ReadFile(path), "1\t 20.00\r\n");
}

TEST_F(DataLogCycleTest, TwoRunsInOneFileEachFramed) {
    OpenLog(1, true);
    Start();
    Tick();
    Tick();
    Stop();
    Start();
    Tick();
    Stop();
    c->Form.Check[IDC_FILE_WRITE] = 0;
    c->OnDataFileSwitch();
    const auto lines = Lines(Written());
    EXPECT_EQ(Count(lines, "Start: "), 2);
    EXPECT_EQ(Count(lines, "Stop: "), 2);
    EXPECT_EQ(Count(lines, "Time\tTBak\tPBak\tTDef\tTCol\tPowBak\tPowCol"), 2);
    // Start, two summary lines, header, records, stop, empty line.
    ASSERT_EQ(lines.size(), 2u * 6 + 3);
    EXPECT_TRUE(StartsWith(lines[0], "Start: "));
    EXPECT_EQ(lines[3], "Time\tTBak\tPBak\tTDef\tTCol\tPowBak\tPowCol");
    EXPECT_EQ(lines[4], "1\t 80.00\t  0.00\t 60.00\t 70.00\t0\t0");
    EXPECT_EQ(lines[5], "2\t 80.00\t  0.00\t 60.00\t 70.00\t0\t0");
    EXPECT_TRUE(StartsWith(lines[6], "Stop: "));
    EXPECT_EQ(lines[7], "");
    EXPECT_TRUE(StartsWith(lines[8], "Start: "));
    EXPECT_EQ(lines[12], "1\t 80.00\t  0.00\t 60.00\t 70.00\t0\t0");  // counted from 1 again
}

// The link fails on three ticks and then the cycle halts, so five ticks give no record. Level 0
// without parameters has five columns and no summary, which leaves the start, header, stop and
// empty lines.
TEST_F(DataLogCycleTest, LinkDownRunHasFrameAndHeaderOnly) {
    box.fault = FaultKind::NoReply;
    OpenLog(0, false);
    Start();
    for (int i = 0; i < 5; ++i) Tick();
    Stop();
    const auto lines = Lines(Written());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(StartsWith(lines[0], "Start: "));
    EXPECT_EQ(lines[1], "Time\tTBak\tPBak\tTDef\tTCol");
    EXPECT_TRUE(StartsWith(lines[2], "Stop: "));
    EXPECT_EQ(lines[3], "");
}

TEST_F(DataLogCycleTest, DetailedRecordsHaveTwentyFiveColumnsAndSkipFailedTicks) {
    int reads = 0;
    fake->SetResponder([&](const FakeSerialDriver::Bytes& w) {
        // The second temperature read gets no answer, so tick 2 fails and leaves a gap in the log.
        // The first column is the tick number, not a running record number: 1, 3, 4.
        if (FrameCodec::HeaderCommand(w[0]) == FrameCodec::kReadTemperature && ++reads == 2)
            return FakeSerialDriver::Bytes{};
        return box.Answer(w);
    });
    OpenLog(2, false);
    c->Form.Sel[IDC_SLIV_MODE] = 2;
    c->Form.Text[IDC_SLIV_PARAM] = "65";
    c->Form.Check[IDC_SLIV_ENABLE] = 1;
    c->Form.Check[IDC_BREZENHEM] = 1;
    Start();
    for (int i = 0; i < 4; ++i) Tick();
    Stop();
    const auto lines = Lines(Written());
    // Drops the start line and header in front and the stop and empty line behind, so only records
    // are left.
    std::vector<std::string> records(lines.begin() + 2, lines.end() - 2);
    ASSERT_EQ(records.size(), 3u);
    const char* times[] = {"1\t", "3\t", "4\t"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(StartsWith(records[i], times[i])) << records[i];
        // 25 columns are separated by 24 tabs; the header must have the same count, or the columns
        // would not line up.
        EXPECT_EQ(std::count(records[i].begin(), records[i].end(), '\t'), 24) << records[i];
    }
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), '\t'), 24);
}

TEST_F(DataLogCycleTest, FailedWritesAreSaidOncePerFile) {
    c->Form.Check[IDC_FILE_WRITE] = 1;
    view.saveFileAnswer = true;
    // This Linux device can be opened, but writes to it fail with "no space left", so the failure
    // shows up in the writer and not at the switch.
    view.saveFilePath = "/dev/full";
    c->OnDataFileSwitch();
    if (!c->DataFileOpen()) GTEST_SKIP() << "no /dev/full here";
    Start();
    Tick();
    Tick();
    Stop();
    // Every piece failed; the writer's answers reach the view at the next write or the close.
    c->Form.Check[IDC_FILE_WRITE] = 0;
    c->OnDataFileSwitch();
    // Several pieces failed, yet the view hears of the file once. Lost records are counted apart
    // from that, and the monitoring cycle is not disturbed.
    EXPECT_EQ(view.writeFailures, std::vector<std::string>{"/dev/full"});
    EXPECT_EQ(c->NumCycles, 2);  // the cycle went on
    EXPECT_EQ(c->iLogLost, 2);   // the two records; the start, header and stop lines are none
    EXPECT_EQ(c->LogLostReason, "No space left on device");
    // A new file is a new chance to say it.
    c->Form.Check[IDC_FILE_WRITE] = 1;
    c->OnDataFileSwitch();
    Start();
    c->Form.Check[IDC_FILE_WRITE] = 0;
    c->OnDataFileSwitch();
    EXPECT_EQ(view.writeFailures.size(), 2u);
}

// A disk that fails, recovers and fails again is said twice; the records written in between are
// whole lines.
TEST_F(DataLogCycleTest, EachFailureEpisodeIsSaidOnce) {
    // The hook copies the shared pointer, so the flag lives as long as the hook does. It is atomic
    // because the log's writer may read it while the test sets it.
    auto failing = std::make_shared<std::atomic<bool>>(false);
    // The hook is in place before OpenLog, so the file opened there already writes through it.
    // Setting errno matters, as the writer takes the reason of a failure from it.
    c->LogHooks.Pwrite = [failing](int fd, const void* p, size_t n, off_t at) -> ssize_t {
        if (*failing) {
            errno = ENOSPC;
            return -1;
        }
        return ::pwrite(fd, p, n, at);
    };
    OpenLog(0, false);
    Start();
    auto tick = [&](bool fail) {
        *failing = fail;
        Tick();
        // The flush makes the write happen while the flag still has this tick's value; without it,
        // queued records could be written under the next tick's setting. CheckDataLog then passes
        // the outcome on to the view.
        ASSERT_TRUE(c->DataFile->Flush(30000));
        c->CheckDataLog();
    };
    tick(false);
    tick(true);
    // Two failures in a row are one episode, so the count stays at 1. The good tick after them
    // ends the episode, and the next failure is reported again.
    tick(true);
    EXPECT_EQ(view.writeFailures.size(), 1u);
    tick(false);
    tick(true);
    EXPECT_EQ(view.writeFailures.size(), 2u);
    tick(false);
    Stop();
    const auto lines = Lines(Written());
    c->Form.Check[IDC_FILE_WRITE] = 0;
    c->OnDataFileSwitch();
    EXPECT_EQ(view.writeFailures.size(), 2u);
    // Ticks 2, 3 and 5 are lost and 1, 4 and 6 are written. With the start line, header, stop line
    // and empty line that makes 7 lines, and no fragment of a lost record among them.
    EXPECT_EQ(c->iLogLost, 3);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_TRUE(StartsWith(lines[2], "1\t"));
    EXPECT_TRUE(StartsWith(lines[3], "4\t"));
    EXPECT_TRUE(StartsWith(lines[4], "6\t"));
}

}  // namespace
