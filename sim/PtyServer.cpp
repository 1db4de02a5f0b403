#include "sim/PtyServer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/SimDevice.h"

PtyServer::~PtyServer() {
    if (!link_.empty()) ::unlink(link_.c_str());
    if (watch_ >= 0) ::close(watch_);
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

bool PtyServer::Open(std::string& error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ::ptsname(master_);
    if (!name) {
        error = std::string("ptsname: ") + std::strerror(errno);
        return false;
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    if (::tcgetattr(slave_, &raw_) == 0) {
        ::cfmakeraw(&raw_);
        ::tcsetattr(slave_, TCSANOW, &raw_);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Our own descriptor is open before the watch begins, so only the clients are counted.
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0 && ::inotify_add_watch(watch_, path_.c_str(),
                                           IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        ::close(watch_);
        watch_ = -1;
    }
    return true;
}

void PtyServer::WatchClients() {
    if (watch_ < 0) return;
    alignas(inotify_event) char buf[4096];
    bool closed = false;
    for (;;) {
        const ssize_t n = ::read(watch_, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
            if (e->mask & IN_OPEN) ++clients_;
            if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                clients_ = std::max(0, clients_ - 1);
                closed = true;
            }
            off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    // The whole batch first: a client that has already come back is not reset under its feet.
    if (closed && clients_ == 0) ResetLine();
}

void PtyServer::ResetLine() {
    // A client killed before it could restore the line leaves its settings and the exclusive
    // flag behind (the slave never closes, we hold it); the next client must find a fresh port.
    ::ioctl(slave_, TIOCNXCL);
    ::tcsetattr(slave_, TCSANOW, &raw_);
    ::tcflush(slave_, TCIOFLUSH);
}

bool PtyServer::MakeLink(const std::string& link, std::string& error) {
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = link + " exists and is not a symlink";
            return false;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(path_.c_str(), link.c_str()) != 0) {
        error = link + ": " + std::strerror(errno);
        return false;
    }
    link_ = link;
    return true;
}

bool PtyServer::Serve(SimDevice& device, volatile std::sig_atomic_t& stop, double statusS) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto nowMs = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // SIGINT and SIGTERM arrive only inside ppoll, so a signal cannot slip in between the check
    // of `stop` and the wait.
    sigset_t block, waitMask;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);

    double nextStatus = statusS > 0 ? statusS * 1000.0 : INFINITY;
    std::vector<std::uint8_t> out;
    std::uint8_t buf[512];
    bool ok = true;
    while (!stop) {
        double now = nowMs();
        const double wake = std::min({device.NextByteMs(), nextStatus, now + 200.0});
        const double waitMs = std::max(0.0, wake - now);
        timespec ts{static_cast<time_t>(waitMs / 1000.0),
                    static_cast<long>(std::fmod(waitMs, 1000.0) * 1e6)};
        pollfd fds[2] = {{master_, POLLIN, 0}, {watch_, POLLIN, 0}};
        const int r = ::ppoll(fds, watch_ >= 0 ? 2 : 1, &ts, &waitMask);
        if (r < 0 && errno != EINTR) {
            ok = false;
            break;
        }
        const pollfd& pfd = fds[0];
        if (r > 0 && (fds[1].revents & POLLIN)) WatchClients();
        now = nowMs();
        if (r > 0 && (pfd.revents & POLLIN)) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) device.Receive(buf, static_cast<int>(n), now);
        }
        out.clear();
        std::uint8_t b;
        while (device.PopByte(now, b)) out.push_back(b);
        if (!device.Config().bLoopback && device.Unplugged(now)) out.clear();
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t w = ::write(master_, out.data() + done, out.size() - done);
            if (w > 0)
                done += static_cast<std::size_t>(w);
            else if (w < 0 && errno == EINTR)
                continue;
            else
                break;  // nobody reads the slave and its queue is full: the bytes are lost
        }
        device.AdvanceTo(now);
        if (now >= nextStatus) {
            std::fprintf(stderr, "%s\n", device.StatusLine().c_str());
            nextStatus += statusS * 1000.0;
        }
    }
    sigprocmask(SIG_SETMASK, &waitMask, nullptr);
    return ok;
}
