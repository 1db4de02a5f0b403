#pragma once
// The data log: a Windows-1251 text file with CR LF line ends, and its line formats.
//
// Writing never holds up the caller: Write() converts the text and puts it on a bounded queue
// (waking the writer thread only when it sleeps for good, see DataLogHooks); the writer takes
// what is queued, writes each piece whole at the end of the last complete one
// and fdatasyncs them; a piece counts as written only once its sync has succeeded.
// A piece that fails (disk full, removed stick, failed sync) is cut off again, so the file always
// ends with the last complete piece, and counts as lost; so does a piece that finds the queue
// full. Failures come in episodes: the first failure after a success (or after opening) starts a
// new one. Close() waits for the queue at most a few seconds, counts what is left as lost and
// checks the close itself.
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "regulation/Brez.h"
#include "regulation/Pid.h"

// What the writer calls, replaceable for tests and benchmarks; empty members use the system's.
struct DataLogHooks {
    std::function<ssize_t(int fd, const void* data, size_t size, off_t at)> Pwrite;
    std::function<int(int fd)> Sync;  // fdatasync
    int iQueueCapacity = 64;          // pieces
    // How long Write() may wait for room in a full queue before the piece is lost; 0 never
    // (a tick on the timer). Back-to-back runs, which keep no period, may wait.
    int iFullWaitMs = 0;
    // How long the writer, woken by a piece, waits for more to write and sync together (until the
    // queue is half full); 0 writes at once. For back-to-back runs, where a sync per piece would
    // set the pace.
    int iLingerMs = 0;
    int iCloseWaitMs = 3000;
    // A writer that has had pieces lately is not woken for each new one: it looks at the queue
    // every iPollMs (well within a tick), or at once when the queue is half full or flushed.
    // After iIdleMs without a piece it sleeps until woken, which the next piece then does.
    int iPollMs = 250;
    int iIdleMs = 3000;
};

class DataLog {
public:
    // Creates or empties `path` for writing; nullptr with the OS reason in `error` on failure.
    // A regular file is locked (an exclusive advisory lock) for as long as the log is open: when
    // another program holds it, the file is left as it is, `error` is "the data log FILE is in
    // use by another program (process N)" and `*lockHolder` (when given) that process, or -1 when
    // it is not known.
    static std::unique_ptr<DataLog> Open(const std::string& path, std::string& error,
                                         const DataLogHooks& hooks = {}, int* lockHolder = nullptr);
    ~DataLog();  // Close() when not closed yet
    DataLog(const DataLog&) = delete;
    DataLog& operator=(const DataLog&) = delete;

    // Queues UTF-8 text (whole lines) to be written as Windows-1251 with every "\n" as CR LF;
    // false when the queue was full and the text is lost. Never waits for the disk. Only a lost
    // `bRecord` piece counts in LostRecords (the start, header and stop lines are no records).
    bool Write(const std::string& utf8, bool bRecord = true);
    // Waits until everything queued has been written or has failed, at most `ms`; true when so.
    bool Flush(int ms);
    // Flushes for at most iCloseWaitMs, then closes the file; false when the close failed or
    // pieces were left. Further calls do nothing and return the same.
    bool Close();

    int FailureEpisodes() const;
    bool Failing() const;           // within a failure episode: the last piece written failed
    long long LostRecords() const;  // records not written
    std::string LastError() const;  // the reason of the last failure, "" when none
    bool Failed() const;            // anything lost so far
    const std::string& Path() const;

private:
    struct Shared;
    DataLog(std::shared_ptr<Shared> shared, std::string path);

    std::shared_ptr<Shared> shared_;
    std::string path_;
    std::thread writer_;
    bool bClosed_ = false;
    bool bCloseOk_ = true;
};

// "%#c" long form in the C locale, local time: "Tuesday, December 22, 2026 0:11:21".
std::string FormatLogTime(std::time_t t);
std::string LogStartLine(std::time_t t);  // "Start: %#c;\n"
std::string LogStopLine(std::time_t t);   // "Stop: %#c\n\n"
// Column header with "\n"; a level below 1 as 0, above 2 as 2.
std::string LogHeader(int level);
// One record with "\n": 5 columns at level 0, 7 at level 1, 25 at level 2.
std::string LogRecord(int level, int iTickNum, double TBak, double PBak, double TDef, double TCol,
                      int PowBak, int PowCol, const PidLog& bak, const PidLog& clap,
                      const BrezLog& brez);
// The same record appended to `line`.
void AppendLogRecord(std::string& line, int level, int iTickNum, double TBak, double PBak,
                     double TDef, double TCol, int PowBak, int PowCol, const PidLog& bak,
                     const PidLog& clap, const BrezLog& brez);
