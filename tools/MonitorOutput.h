#pragma once
// The lines of `kr52ctl monitor` on their way to stdout and stderr, never holding up a tick: Push()
// puts a line on a bounded queue and returns; a thread of its own writes the queue to its sink.
// A line that finds the queue full is dropped, TICK lines first: a kept line (status, ALARM, CLEAR,
// messages) takes the place of the oldest TICK line waiting, and is itself dropped only when no
// TICK line is left to give way. What was dropped is counted and told once, when the queue next
// runs empty (a paused terminal taken up again). Close() waits a bounded time; a writer still stuck
// in its sink then is left behind.
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

// Writes the text whole; false on failure, with the errno in `error`.
using LineSink = std::function<bool(const std::string& text, int& error)>;
// write(2) on a descriptor, retried on EINTR and after a short write.
LineSink FdLineSink(int fd);
// A stream (the in-process tests): written and flushed; a failed stream is cleared again.
LineSink OstreamLineSink(std::ostream& out);

class LineQueue {
public:
    enum class Kind { Tick, Kept };
    struct Dropped {
        long long lines = 0;  // all dropped lines, TICK lines included
        long long ticks = 0;  // of them TICK lines
    };
    // `onDrained`, on the writer's thread, gets what was dropped since its last call each time the
    // queue runs empty after a drop.
    // `fullWaitMs`: how long Push() may wait for room before a line is dropped; 0 never (a run on
    // the timer). A rehearsal on a virtual clock keeps no period and waits.
    LineQueue(LineSink sink, std::size_t capacity,
              std::function<void(const Dropped&)> onDrained = {}, int fullWaitMs = 0);
    ~LineQueue();  // Close(0)
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    // Never waits for the sink (but for room, see fullWaitMs). Thread-safe. Ignored once closed.
    void Push(std::string text, Kind kind = Kind::Kept);
    // Waits at most `ms` for everything queued to be written, then ends the writer; what is left
    // counts as dropped (and is not told: the caller has the count). True when all was written.
    bool Close(int ms);

    Dropped TotalDropped() const;
    // Dropped and not yet told through onDrained.
    Dropped UntoldDropped() const;
    int FirstError() const;  // errno of the first failed write; 0 none

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    bool bClosed_ = false;
    bool bDrained_ = false;
};

// A stream over a queue: each flush pushes what was written since as one kept piece.
class LineQueueBuf : public std::streambuf {
public:
    explicit LineQueueBuf(LineQueue& q) : q_(q) {}
    ~LineQueueBuf() override { sync(); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    LineQueue& q_;
    std::string pending_;
};
