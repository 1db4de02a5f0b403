#include "alarms/AlarmJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

struct AlarmJournal::Shared {
    std::string path;
    std::function<void(const std::string&)> onFailure;
    AlarmJournalHooks hooks;

    std::mutex m;
    std::condition_variable work, idle;
    std::deque<std::string> queue;
    bool bBusy = false;
    bool bStop = false;
    bool bFailing = false;   // within a failure episode: told already
    bool bOverflow = false;  // a line found the queue full since the last one written

    // Under m; returns the message to tell (after unlocking), "" none.
    std::string Result(const std::string& error) {
        if (error.empty()) {
            bFailing = false;
            return {};
        }
        if (bFailing) return {};
        bFailing = true;
        return "Ошибка записи журнала аварий " + path + ": " + error;
    }

    void Tell(std::unique_lock<std::mutex>& lk, const std::string& message) {
        if (message.empty() || !onFailure) return;
        auto tell = onFailure;
        lk.unlock();
        tell(message);
        lk.lock();
    }

    void Run() {
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            work.wait(lk, [this] { return bStop || !queue.empty(); });
            if (queue.empty()) break;  // stopped: Close() has taken what was left
            std::string line = std::move(queue.front());
            queue.pop_front();
            bBusy = true;
            lk.unlock();
            const std::string error =
                hooks.Append ? hooks.Append(path, line) : AppendJournalLine(path, line);
            lk.lock();
            bBusy = false;
            if (error.empty()) bOverflow = false;
            Tell(lk, Result(error));
            if (queue.empty()) idle.notify_all();
        }
        idle.notify_all();
    }
};

AlarmJournal::AlarmJournal(std::string path, std::function<void(const std::string&)> onFailure,
                           AlarmJournalHooks hooks)
    : path_(std::move(path)), shared_(std::make_shared<Shared>()) {
    shared_->path = path_;
    shared_->onFailure = std::move(onFailure);
    shared_->hooks = std::move(hooks);
    if (shared_->hooks.iQueueCapacity < 1) shared_->hooks.iQueueCapacity = 1;
    std::thread([s = shared_] { s->Run(); }).detach();
}

AlarmJournal::~AlarmJournal() { Close(); }

std::string AlarmJournal::Line(const AlarmEvent& e) {
    std::string line = IsoLocalTime(e.Time) + ' ' + AlarmEventLine(e);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';  // one line per event, whatever a reason holds
    return line;
}

void AlarmJournal::Append(const AlarmEvent& e) {
    std::string line = Line(e) + '\n';
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lk(s.m);
    if (bClosed_) return;
    if (s.queue.size() >= s.hooks.iQueueCapacity) {
        // The disk does not keep up: told once, as a failure of the episode.
        if (!s.bOverflow) {
            s.bOverflow = true;
            const std::string message = s.Result("the disk is too slow: events were not written");
            s.Tell(lk, message);
        }
        return;
    }
    s.queue.push_back(std::move(line));
    lk.unlock();
    s.work.notify_one();
}

bool AlarmJournal::Flush(int ms) {
    std::unique_lock<std::mutex> lk(shared_->m);
    return shared_->idle.wait_for(lk, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                  [this] { return shared_->queue.empty() && !shared_->bBusy; });
}

void AlarmJournal::Close() {
    if (bClosed_) return;
    Flush(shared_->hooks.iCloseWaitMs);
    std::lock_guard<std::mutex> lk(shared_->m);
    bClosed_ = true;
    shared_->queue.clear();
    shared_->bStop = true;
    // A writer stuck in a write may come back after the owner of the callback has gone.
    shared_->onFailure = nullptr;
    shared_->work.notify_all();
}

std::string AppendJournalLine(const std::string& path, const std::string& line) {
    if (path.empty()) return "no file name (neither XDG_DATA_HOME nor HOME is set)";
    std::error_code dirError;
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, dirError);
    // Opened for each event: events are rare, and a file removed or a disk remounted meanwhile is
    // simply opened again. Without waiting for the reader of a FIFO.
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        // The folder could not be made (a read-only disk): that is the reason, not its absence.
        if (e == ENOENT && dirError) return dirError.message();
        return e == ENXIO ? "no process reads this FIFO" : std::strerror(e);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string error;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "no progress writing";
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error.empty() && errno != EINTR) error = std::strerror(errno);
    return error;
}

std::string DefaultAlarmJournalPath() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return (base / "KR7052" / "KR52" / "alarms.txt").string();
}
