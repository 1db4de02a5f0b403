#include "controller/DataLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "controller/Cp1251.h"
#include "settings/CNumber.h"

namespace {

// Appends the text as the file holds it: Windows-1251, every "\n" as CR LF. Plain ASCII (each
// record) is copied as it is; only text with other characters is converted first.
void AppendFileBytes(const std::string& utf8, std::string& out) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string converted = ascii ? std::string() : Utf8ToCp1251(utf8);
    const std::string& cp = ascii ? utf8 : converted;
    out.reserve(out.size() + cp.size() + 8);
    std::size_t from = 0;
    for (std::size_t nl; (nl = cp.find('\n', from)) != std::string::npos; from = nl + 1) {
        out.append(cp, from, nl - from);
        out += "\r\n";
    }
    out.append(cp, from, std::string::npos);
}

int Truncate(int fd, off_t size) {
    int r;
    do r = ::ftruncate(fd, size);
    while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

struct DataLog::Shared {
    DataLogHooks hooks;
    int fd = -1;
    // A device or a pipe (/dev/null, a FIFO) is written in order, with nothing to cut off or sync.
    bool bRegular = true;

    std::mutex m;
    std::condition_variable work, idle, space;
    // The pieces queued are queue[0..queued): the strings are kept and reused, so that queueing
    // a piece allocates nothing once the slots have grown to the size of a record.
    std::vector<std::string> queue;
    std::vector<char> queueIsRecord;  // per queued piece: a record (only records count as lost)
    std::size_t queued = 0;
    bool bStop = false;
    std::size_t iBusy = 0;    // pieces the writer holds
    bool bWaiting = false;    // the writer sleeps until it is woken
    bool bPolling = false;    // the writer looks at the queue again by itself within iPollMs
    bool bLingering = false;  // the writer waits for more pieces to sync together
    int iFlushers = 0;        // callers waiting in Flush: no lingering then
    bool bAbandoned = false;  // Close() gave up waiting: the writer closes the file itself
    // Changed under m; read without it by the caller at each tick.
    std::atomic<bool> bFailing{false};
    off_t good = 0;  // the end of the last complete, synced piece
    std::atomic<long long> lost{0};
    std::atomic<int> episodes{0};
    std::string lastError;

    // The writer's own.
    bool bTailDirty = false;         // a cut-off failed: bytes may follow the last complete piece
    std::vector<std::string> batch;  // the pieces taken, batch[0..iBusy); swapped with queue
    std::vector<char> batchIsRecord;
    std::vector<std::string> why;  // per piece taken: "" written, else why not

    // Under m.
    bool HalfFull() const { return static_cast<int>(queued) * 2 >= hooks.iQueueCapacity; }
    void NoteFailure(const std::string& why) {
        lastError = why;
        if (!bFailing) {
            bFailing = true;
            ++episodes;
        }
    }

    void CutBackTo(off_t size) {
        if (bRegular) bTailDirty = Truncate(fd, size) != 0;
    }

    // Writes one piece at `at`; on a failure cuts the file back to `at` and says why.
    bool WritePiece(const std::string& bytes, off_t at, std::string& why) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const char* p = bytes.data() + done;
            const std::size_t left = bytes.size() - done;
            const off_t off = at + static_cast<off_t>(done);
            const ssize_t n = !bRegular      ? ::write(fd, p, left)
                              : hooks.Pwrite ? hooks.Pwrite(fd, p, left, off)
                                             : ::pwrite(fd, p, left, off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {  // no progress is a failure rather than a spin
                why = n < 0 ? std::strerror(errno) : "no progress writing";
                CutBackTo(at);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Takes everything queued, writes each piece at the end of the last complete one and syncs
    // them together: none counts as written before its sync has succeeded.
    void Run() {
        std::unique_lock<std::mutex> lk(m);
        const int idlePolls = std::max(1, hooks.iIdleMs / std::max(1, hooks.iPollMs));
        int emptyPolls = idlePolls;  // nothing written yet: asleep until the first piece
        for (;;) {
            if (queued == 0 && !bStop) {
                if (emptyPolls >= idlePolls || hooks.iPollMs <= 0) {
                    bWaiting = true;
                    work.wait(lk, [this] { return bStop || queued > 0; });
                    bWaiting = false;
                } else {
                    // Waking a sleeping thread costs the tick more than all else it does for
                    // the log; a piece waits here at most iPollMs instead.
                    bPolling = true;
                    work.wait_for(lk, std::chrono::milliseconds(hooks.iPollMs), [this] {
                        return bStop || (queued > 0 && (iFlushers > 0 || HalfFull()));
                    });
                    bPolling = false;
                    if (queued == 0 && !bStop) {
                        ++emptyPolls;
                        continue;
                    }
                }
            }
            if (queued == 0) break;  // stopping, and nothing left
            emptyPolls = 0;
            if (hooks.iLingerMs > 0 && !bStop) {
                bLingering = true;
                work.wait_for(lk, std::chrono::milliseconds(hooks.iLingerMs),
                              [this] { return bStop || iFlushers > 0 || HalfFull(); });
                bLingering = false;
            }
            batch.swap(queue);
            batchIsRecord.swap(queueIsRecord);
            const std::size_t n = queued;
            queued = 0;
            iBusy = n;
            space.notify_all();
            const off_t start = good;
            lk.unlock();

            if (why.size() < n) why.resize(n);
            for (std::size_t i = 0; i < n; ++i) why[i].clear();
            off_t end = start;
            for (std::size_t i = 0; i < n; ++i)
                if (WritePiece(batch[i], end, why[i])) end += static_cast<off_t>(batch[i].size());
            if (end != start && bRegular) {
                const int r = hooks.Sync ? hooks.Sync(fd) : ::fdatasync(fd);
                if (r != 0) {
                    const std::string syncWhy = std::string("fdatasync: ") + std::strerror(errno);
                    for (std::size_t i = 0; i < n; ++i)
                        if (why[i].empty()) why[i] = syncWhy;
                    CutBackTo(start);
                    end = start;
                }
            }
            // A longer piece cut off without success left bytes behind the last complete one.
            if (bTailDirty) CutBackTo(end);

            lk.lock();
            iBusy = 0;
            good = end;
            for (std::size_t i = 0; i < n; ++i) {
                if (why[i].empty()) {
                    bFailing = false;
                } else {
                    // An abandoned batch was counted when the close gave up on it.
                    if (batchIsRecord[i] && !bAbandoned) ++lost;
                    NoteFailure(why[i]);
                }
            }
            idle.notify_all();
        }
        if (bAbandoned) ::close(fd);
    }
};

namespace {

// The lock is flock's, held by the open file for the run. A record lock beside it only lets a
// second program learn which process holds the log (flock does not say).
bool LockLogFile(int fd, const std::string& path, std::string& error, int* lockHolder) {
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        if (errno != EWOULDBLOCK) {
            error = std::string("lock: ") + std::strerror(errno);
            return false;
        }
        struct flock q {};
        q.l_type = F_WRLCK;
        q.l_whence = SEEK_SET;
        const int pid = ::fcntl(fd, F_GETLK, &q) == 0 && q.l_type != F_UNLCK ? q.l_pid : -1;
        if (lockHolder) *lockHolder = pid;
        error = "the data log " + path + " is in use by another program" +
                (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string());
        return false;
    }
    struct flock w {};
    w.l_type = F_WRLCK;
    w.l_whence = SEEK_SET;
    ::fcntl(fd, F_SETLK, &w);  // only for the holder's process number
    if (::ftruncate(fd, 0) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<DataLog> DataLog::Open(const std::string& path, std::string& error,
                                       const DataLogHooks& hooks, int* lockHolder) {
    int fd;
    // Emptied only once it is locked: another program's log is left whole. Without waiting for
    // the reader of a FIFO (a wait no signal would end, before the first tick); the writes then
    // block on the writer's thread only.
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno == ENXIO ? "no process reads this FIFO" : std::strerror(errno);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    error.clear();
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && !LockLogFile(fd, path, error, lockHolder)) {
        ::close(fd);
        return nullptr;
    }
    auto shared = std::make_shared<Shared>();
    shared->hooks = hooks;
    if (shared->hooks.iQueueCapacity < 1) shared->hooks.iQueueCapacity = 1;
    shared->fd = fd;
    shared->bRegular = regular;
    return std::unique_ptr<DataLog>(new DataLog(std::move(shared), path));
}

// The thread shares the state, so it may outlive a close that gave up waiting for it.
DataLog::DataLog(std::shared_ptr<Shared> shared, std::string path)
    : shared_(std::move(shared)), path_(std::move(path)), writer_([s = shared_] { s->Run(); }) {}

DataLog::~DataLog() { Close(); }

bool DataLog::Write(const std::string& utf8, bool bRecord) {
    Shared& s = *shared_;
    bool wake;
    {
        std::unique_lock<std::mutex> lk(s.m);
        if (bClosed_) return false;
        if (utf8.empty()) return true;
        auto full = [&s] { return static_cast<int>(s.queued) >= s.hooks.iQueueCapacity; };
        if (full() && s.hooks.iFullWaitMs > 0)
            s.space.wait_for(lk, std::chrono::milliseconds(s.hooks.iFullWaitMs),
                             [&] { return !full(); });
        if (full()) {
            if (bRecord) ++s.lost;
            s.NoteFailure("the disk is too slow: the write queue was full");
            return false;
        }
        if (s.queue.size() <= s.queued) s.queue.emplace_back();
        if (s.queueIsRecord.size() <= s.queued) s.queueIsRecord.resize(s.queued + 1);
        s.queueIsRecord[s.queued] = bRecord ? 1 : 0;
        std::string& slot = s.queue[s.queued];
        slot.clear();
        AppendFileBytes(utf8, slot);
        ++s.queued;
        // A busy writer takes it next anyway; a lingering or polling one looks by itself and is
        // woken only once the batch is large. A sleeping one is woken once: until it runs, the
        // pieces after this one need no wake.
        wake = s.bWaiting || ((s.bLingering || s.bPolling) && s.HalfFull());
        s.bWaiting = false;
    }
    // Woken after the lock is let go, so that the writer does not wake only to wait for it.
    if (wake) s.work.notify_one();
    return true;
}

bool DataLog::Flush(int ms) {
    std::unique_lock<std::mutex> lk(shared_->m);
    ++shared_->iFlushers;
    shared_->work.notify_one();
    const bool done =
        shared_->idle.wait_for(lk, std::chrono::milliseconds(std::max(0, ms)),
                               [this] { return shared_->queued == 0 && shared_->iBusy == 0; });
    --shared_->iFlushers;
    return done;
}

bool DataLog::Close() {
    if (bClosed_) return bCloseOk_;
    const int waitMs = shared_->hooks.iCloseWaitMs;
    const bool drained = Flush(waitMs);
    std::unique_lock<std::mutex> lk(shared_->m);
    bClosed_ = true;
    shared_->bStop = true;
    if (!drained) {
        // The disk does not take the rest: it is lost, and the writer, once its call returns,
        // ends and closes the file itself.
        // The records dropped from the queue and those the writer holds, none of them synced.
        long long left = 0;
        for (std::size_t i = 0; i < shared_->queued; ++i) left += shared_->queueIsRecord[i];
        for (std::size_t i = 0; i < shared_->iBusy; ++i) left += shared_->batchIsRecord[i];
        shared_->queued = 0;
        shared_->lost += left;
        shared_->NoteFailure(
            CFormat("the disk did not take the last records within %d s", (waitMs + 999) / 1000));
        shared_->bAbandoned = true;
        shared_->work.notify_one();
        lk.unlock();
        writer_.detach();
        bCloseOk_ = false;
        return false;
    }
    shared_->work.notify_one();  // the writer ends: the queue is empty
    lk.unlock();
    writer_.join();
    lk.lock();
    int r = ::close(shared_->fd);  // not retried on EINTR: the descriptor is gone either way
    if (r != 0) {
        shared_->NoteFailure(std::string("close: ") + std::strerror(errno));
        bCloseOk_ = false;
    }
    return bCloseOk_;
}

int DataLog::FailureEpisodes() const { return shared_->episodes; }

bool DataLog::Failing() const { return shared_->bFailing; }

long long DataLog::LostRecords() const { return shared_->lost; }

std::string DataLog::LastError() const {
    std::lock_guard<std::mutex> lk(shared_->m);
    return shared_->lastError;
}

bool DataLog::Failed() const { return LostRecords() > 0; }

const std::string& DataLog::Path() const { return path_; }

std::string FormatLogTime(std::time_t t) {
    static const char* const kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::string();
    return CFormat("%s, %s %02d, %d %d:%02d:%02d", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12],
                   tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string LogStartLine(std::time_t t) { return "Start: " + FormatLogTime(t) + ";\n"; }

std::string LogStopLine(std::time_t t) { return "Stop: " + FormatLogTime(t) + "\n\n"; }

std::string LogHeader(int level) {
    std::string line = "Time\tTBak\tPBak\tTDef\tTCol";
    if (level >= 1) line += "\tPowBak\tPowCol";
    if (level > 1) {
        line += "\tПбCuVal\tПбSeVal\tПбDelta\tПбProp\tПбInt\tПбDif\tПбRes";
        line += "\tПкCuVal\tПкSeVal\tПкDelta\tПкProp\tПкInt\tПкDif\tПкRes";
        line += "\tБрSet\tБрКлап\tБрTim\tБрСрИс";
    }
    return line + "\n";
}

namespace {

void AppendInt(std::string& out, int v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendPid(std::string& out, const PidLog& l) {
    for (double v : {l.CuVal, l.SeVal, l.Delta, l.Prop, l.Int, l.Dif, l.Res}) {
        out += '\t';
        AppendFixed(out, v, 6, 2);
    }
}

}  // namespace

std::string LogRecord(int level, int iTickNum, double TBak, double PBak, double TDef, double TCol,
                      int PowBak, int PowCol, const PidLog& bak, const PidLog& clap,
                      const BrezLog& brez) {
    std::string line;
    AppendLogRecord(line, level, iTickNum, TBak, PBak, TDef, TCol, PowBak, PowCol, bak, clap, brez);
    return line;
}

void AppendLogRecord(std::string& line, int level, int iTickNum, double TBak, double PBak,
                     double TDef, double TCol, int PowBak, int PowCol, const PidLog& bak,
                     const PidLog& clap, const BrezLog& brez) {
    line.reserve(line.size() + (level > 1 ? 256 : 64));
    AppendInt(line, iTickNum);
    for (double v : {TBak, PBak, TDef, TCol}) {
        line += '\t';
        AppendFixed(line, v, 6, 2);
    }
    if (level >= 1) {
        line += '\t';
        AppendInt(line, PowBak);
        line += '\t';
        AppendInt(line, PowCol);
    }
    if (level > 1) {
        AppendPid(line, bak);
        AppendPid(line, clap);
        for (int v : {brez.Set, brez.Klap, brez.Tim}) {
            line += '\t';
            AppendInt(line, v);
        }
        line += '\t';
        AppendFixed(line, brez.Sum, 6, 2);
    }
    line += '\n';
}
