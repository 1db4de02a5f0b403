/*
 * Carries text from its producers to a slow output through a bounded queue. Push() adds lines
 * under a mutex; a detached thread takes them off one by one and calls the sink with the mutex
 * released, so a blocked sink delays neither Push() nor Close(). All state the thread touches sits
 * in a Shared block that it co-owns, which lets it outlive the LineQueue. Close() ends the
 * traffic: it waits for an idle writer, counts the rest as dropped and sets the stop flag.
 * LineQueueBuf feeds the same queue from stream flushes.
 */
#include "tools/MonitorOutput.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The sink keeps only the descriptor's number and does not close it, so the caller must keep it
// open while the writer may still run.
LineSink FdLineSink(int fd) {
    return [fd](const std::string& text, int& error) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A return of 0 sets no errno, so EIO stands in and `error` is nonzero.
                error = n < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
}

LineSink OstreamLineSink(std::ostream& out) {
    return [&out](const std::string& text, int& error) {
        out << text << std::flush;
        if (out.good()) return true;
        error = errno != 0 ? errno : EIO;
        // Without clearing, the failed state would make the stream refuse every later line.
        out.clear();
        return false;
    };
}

struct LineQueue::Shared {
    LineSink sink;
    std::size_t capacity = 1;
    int fullWaitMs = 0;
    std::function<void(const Dropped&)> onDrained;

    std::mutex m;
    // `work` wakes the writer, `idle` wakes Close(), `space` wakes a Push() waiting for room; all
    // three pair with `m`.
    std::condition_variable work, idle, space;
    std::deque<std::pair<std::string, Kind>> queue;
    bool bBusy = false;  // the writer is in its sink
    bool bStop = false;
    Dropped total, untold;
    int firstError = 0;

    // The caller must hold `m`. A dropped TICK line raises all four counters, a kept one only the
    // two line counts.
    void Drop(Kind kind) {
        ++total.lines;
        ++untold.lines;
        if (kind == Kind::Tick) {
            ++total.ticks;
            ++untold.ticks;
        }
    }

    void Run() {
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            work.wait(lk, [this] { return bStop || !queue.empty(); });
            if (bStop) break;  // Close() has taken what was left
            std::string text = std::move(queue.front().first);
            queue.pop_front();
            space.notify_all();
            // The popped line is no longer in the queue, so this flag is what tells Close() that a
            // line is still under way.
            bBusy = true;
            lk.unlock();
            int error = 0;
            const bool ok = sink(text, error);
            lk.lock();
            bBusy = false;
            // Only the first failure is remembered. The failed line is not tried again and does
            // not enter the drop counts.
            if (!ok && firstError == 0) firstError = error != 0 ? error : EIO;
            if (queue.empty()) {
                if (untold.lines > 0 && onDrained && !bStop) {
                    // Copied and zeroed before unlocking, so lines dropped during the callback are
                    // kept for the next telling.
                    const Dropped d = untold;
                    untold = Dropped{};
                    // A copy is called because Close() may reset the member while the lock is
                    // released.
                    auto tell = onDrained;
                    lk.unlock();
                    tell(d);
                    lk.lock();
                }
                idle.notify_all();
            }
        }
        idle.notify_all();
    }
};

LineQueue::LineQueue(LineSink sink, std::size_t capacity,
                     std::function<void(const Dropped&)> onDrained, int fullWaitMs)
    : shared_(std::make_shared<Shared>()) {
    shared_->fullWaitMs = fullWaitMs;
    shared_->sink = std::move(sink);
    // With a capacity of 0 even an empty queue would count as full and every line would be
    // dropped.
    shared_->capacity = capacity < 1 ? 1 : capacity;
    shared_->onDrained = std::move(onDrained);
    // Started last, when the fields above are set; the captured pointer keeps Shared alive for the
    // detached thread.
    std::thread([s = shared_] { s->Run(); }).detach();
}

LineQueue::~LineQueue() { Close(0); }

void LineQueue::Push(std::string text, Kind kind) {
    Shared& s = *shared_;
    {
        std::unique_lock<std::mutex> lk(s.m);
        if (s.bStop) return;
        if (s.queue.size() >= s.capacity && s.fullWaitMs > 0)
            s.space.wait_for(lk, std::chrono::milliseconds(s.fullWaitMs),
                             [&s] { return s.bStop || s.queue.size() < s.capacity; });
        // Checked again because Close() may have run while this call waited for room.
        if (s.bStop) return;
        if (s.queue.size() >= s.capacity) {
            if (kind == Kind::Tick) {
                s.Drop(kind);
                return;
            }
            // A kept line takes the place of the oldest TICK line waiting.
            auto tick = s.queue.begin();
            while (tick != s.queue.end() && tick->second != Kind::Tick) ++tick;
            // With capacity 3 and kept, tick A, tick B waiting, a new kept line removes tick A and
            // goes in behind tick B; with three kept lines waiting it is dropped itself.
            if (tick == s.queue.end()) {
                s.Drop(kind);
                return;
            }
            s.queue.erase(tick);
            s.Drop(Kind::Tick);
        }
        s.queue.emplace_back(std::move(text), kind);
    }
    s.work.notify_one();
}

bool LineQueue::Close(int ms) {
    // A second call, such as the destructor's after an explicit Close(), returns the first result.
    // These two flags are not guarded by `m`, so closing belongs to one thread.
    if (bClosed_) return bDrained_;
    bClosed_ = true;
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lk(s.m);
    const bool drained = s.idle.wait_for(lk, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                                         [&s] { return s.queue.empty() && !s.bBusy; });
    for (const auto& [text, kind] : s.queue) s.Drop(kind);
    // Its kind was discarded when it was popped, so it counts as a line but not as a tick.
    if (s.bBusy) s.Drop(Kind::Kept);  // the line in a stuck sink
    s.queue.clear();
    s.bStop = true;
    // A writer stuck in its sink may come back long after the owner of the callback has gone.
    s.onDrained = nullptr;
    s.work.notify_all();
    s.space.notify_all();
    bDrained_ = drained;
    return drained;
}

LineQueue::Dropped LineQueue::TotalDropped() const {
    std::lock_guard<std::mutex> lk(shared_->m);
    return shared_->total;
}

LineQueue::Dropped LineQueue::UntoldDropped() const {
    std::lock_guard<std::mutex> lk(shared_->m);
    return shared_->untold;
}

int LineQueue::FirstError() const {
    std::lock_guard<std::mutex> lk(shared_->m);
    return shared_->firstError;
}

// No buffer area is set, so single characters arrive here. eof carries no character to store, and
// not_eof() keeps the return value from reading as a failure.
LineQueueBuf::int_type LineQueueBuf::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
}

std::streamsize LineQueueBuf::xsputn(const char* s, std::streamsize n) {
    pending_.append(s, static_cast<std::size_t>(n));
    return n;
}

int LineQueueBuf::sync() {
    if (!pending_.empty()) {
        q_.Push(std::move(pending_));
        // A moved-from string has an unspecified value; clearing it gives the next piece an empty
        // start.
        pending_.clear();
    }
    return 0;
}
