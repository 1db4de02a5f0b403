/*
 * Answers on the master side of a pseudo-terminal from one background thread. Run polls the
 * master, stores each chunk and sends back what the handler returns; the Serve calls stop that
 * thread and start it again with another handler. Frame and echo service are both raw handlers
 * underneath. The stored bytes are shared with the test's thread under a mutex.
 */
#include "tests/support/PtyPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

PtyPeer::PtyPeer() {
    int master = -1, slave = -1;
    char name[256] = {};
    // On failure master_ stays -1, so Ok() is false and no thread starts.
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    if (tcgetattr(master, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
    }
    // The code under test opens the slave by name; holding it here would keep its exclusive
    // flag set between runs.
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    master_ = master;
    slaveName_ = name;
    // Keep reading even before a handler is set, so nothing blocks the writer.
    thread_ = std::thread([this] { Run(nullptr); });
}

PtyPeer::~PtyPeer() {
    Stop();
    if (master_ >= 0) ::close(master_);
}

// Waits for the current poll (at most 20 ms) or handler to finish. The flag is cleared again so
// that the next thread can run. Must not be called from a handler, as a thread can't join itself.
void PtyPeer::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    stop_ = false;
}

void PtyPeer::ServeRaw(RawHandler handler) {
    if (!Ok()) return;
    // The old thread must be gone first, or two would compete for the same input.
    Stop();
    thread_ = std::thread([this, h = std::move(handler)] { Run(h); });
}

void PtyPeer::ServeFrames(FrameHandler handler) {
    // std::function copies its target, so the unfinished bytes are held through a shared pointer
    // that all copies use.
    auto pending = std::make_shared<Bytes>();
    ServeRaw([pending, h = std::move(handler)](const Bytes& chunk) {
        Bytes out;
        pending->insert(pending->end(), chunk.begin(), chunk.end());
        while (!pending->empty()) {
            // Header 0x86 gives 6 + 2 = 8 bytes. With fewer at hand the rest is awaited, and
            // several frames in one chunk are answered in turn.
            const std::size_t size = static_cast<std::size_t>((*pending)[0] & 0x0F) + 2;
            if (pending->size() < size) break;
            Bytes frame(pending->begin(), pending->begin() + static_cast<long>(size));
            pending->erase(pending->begin(), pending->begin() + static_cast<long>(size));
            Bytes reply = h(frame);
            out.insert(out.end(), reply.begin(), reply.end());
        }
        return out;
    });
}

void PtyPeer::ServeEcho() {
    ServeRaw([](const Bytes& chunk) { return chunk; });
}

bool PtyPeer::Send(const Bytes& bytes) {
    std::size_t done = 0;
    // The master doesn't block, so a full line shows as EAGAIN and is retried for 2 s at most.
    // After that the result is false, though part may have been sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }
    return done == bytes.size();
}

PtyPeer::Bytes PtyPeer::Received() const {
    // Returns a copy, since Run may append at any time.
    std::lock_guard<std::mutex> g(mutex_);
    return received_;
}

void PtyPeer::Run(RawHandler handler) {
    std::uint8_t buf[512];
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        int r = ::poll(&p, 1, 20);
        if (r <= 0) continue;
        if (!(p.revents & POLLIN)) {
            // No slave open at the moment (POLLHUP): wait for the next opener.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        Bytes chunk(buf, buf + n);
        {
            // The lock ends before the handler runs, so a handler may call Received() without a
            // deadlock and already finds its chunk there.
            std::lock_guard<std::mutex> g(mutex_);
            received_.insert(received_.end(), chunk.begin(), chunk.end());
        }
        if (handler) {
            Bytes reply = handler(chunk);
            if (!reply.empty()) Send(reply);
        }
    }
}
