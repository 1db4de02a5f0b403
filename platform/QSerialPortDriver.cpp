#include "platform/QSerialPortDriver.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QSerialPort>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/SerialPortAccess.h"

namespace {

// Unix98 pseudo-terminal slaves: no modem lines, and the kernel drops the parity flags.
bool IsPty(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

std::string InUse(const std::string& device) { return InUseText(LockHolder(device)); }

bool SameLine(const termios& want, const termios& got, bool parityToo) {
    const tcflag_t c = CSIZE | CSTOPB | (parityToo ? (PARENB | PARODD) : 0);
    return (want.c_cflag & c) == (got.c_cflag & c) &&
           (want.c_iflag & INPCK) == (got.c_iflag & INPCK);
}

using Clock = std::chrono::steady_clock;

// The steps of the learnt turnaround, in parts of a character's wire time.
constexpr int kLagUp = 8;
constexpr int kLagDown = 64;
// The most reads between two looks at the pace of a pseudo-terminal's far end.
constexpr int kMaxProbeGap = 256;

// What a read does before its next look at the line.
enum class Step {
    Sleep,  // until a set time
    Wait,   // until the line is readable
    Look,   // nothing
};

timespec Timespec(Clock::duration d) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Waits until `fd` is readable or `d` has passed: 1 readable, 0 not, -1 the line is gone.
int WaitReadable(int fd, Clock::duration d) {
    pollfd p{fd, POLLIN, 0};
    const timespec t = Timespec(d);
    const int r = ::ppoll(&p, 1, &t, nullptr);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    if (p.revents & POLLIN) return 1;
    return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ? -1 : 0;
}

}  // namespace

QSerialPortDriver::QSerialPortDriver() = default;
QSerialPortDriver::~QSerialPortDriver() { Close(); }

bool QSerialPortDriver::ToTermios(const LineConfig& config, termios& tio) {
    if (config.stopBits == LineConfig::StopBits::OneAndHalf) return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (config.DataBits) {
        case 5:
            tio.c_cflag |= CS5;
            break;
        case 6:
            tio.c_cflag |= CS6;
            break;
        case 7:
            tio.c_cflag |= CS7;
            break;
        default:
            tio.c_cflag |= CS8;
            break;
    }
    if (config.parity != LineConfig::Parity::None) tio.c_cflag |= PARENB;
    if (config.parity == LineConfig::Parity::Odd) tio.c_cflag |= PARODD;
    if (config.stopBits == LineConfig::StopBits::Two) tio.c_cflag |= CSTOPB;
    tio.c_cflag |= CREAD | CLOCAL;
    // Parity checking on receive is not a QSerialPort setting; it is the INPCK input flag.
    if (config.ParityCheck && config.parity != LineConfig::Parity::None)
        tio.c_iflag |= INPCK;
    else
        tio.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    return true;
}

bool QSerialPortDriver::Open(const std::string& device, const LineConfig& config,
                             std::string& error) {
    Close();
    if (config.stopBits == LineConfig::StopBits::OneAndHalf) {
        error = "1.5 stop bits are not possible on this system's serial ports; choose 1 or 2";
        return false;
    }
    // Every name of the device (a by-id symlink, a --link name) opens, and locks, the same file.
    char real[PATH_MAX];
    if (!::realpath(device.c_str(), real)) {
        error = std::strerror(errno);
        return false;
    }
    const std::string path = real;
    struct stat st {};
    const bool haveStat = ::stat(path.c_str(), &st) == 0;
    const bool pty = haveStat && IsPty(st);

    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(path));
    // Everything is set before open(): a pseudo-terminal refuses some changes once open. Qt
    // checks that a change took, and a pty never takes parity, so there the parity flags are
    // only set below, where a dropped flag is harmless.
    port->setBaudRate(config.BaudRate);
    port->setDataBits(static_cast<QSerialPort::DataBits>(config.DataBits));
    port->setParity(pty                                         ? QSerialPort::NoParity
                    : config.parity == LineConfig::Parity::Even ? QSerialPort::EvenParity
                    : config.parity == LineConfig::Parity::Odd  ? QSerialPort::OddParity
                                                                : QSerialPort::NoParity);
    port->setStopBits(config.stopBits == LineConfig::StopBits::One ? QSerialPort::OneStop
                                                                   : QSerialPort::TwoStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // QSerialPort opens exclusively (TIOCEXCL and a lock file named after the path).
    if (!port->open(QIODevice::ReadWrite)) {
        const int accessErrno = ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
        if (accessErrno == EACCES && haveStat)
            error = std::strerror(EACCES) + PermissionHint(path, st);
        else if (port->error() == QSerialPort::PermissionError)
            error = InUse(path);  // the lock file, or the exclusive flag of another opener
        else
            error = port->errorString().toStdString();
        return false;
    }
    const int fd = port->handle();
    // The lock file binds only programs that look for it, and the exclusive flag does not bind
    // root; an advisory lock on the descriptor binds every KR52 program.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        port->close();  // first: our own lock file must not be taken for the holder's
        error = e == EWOULDBLOCK ? InUse(path) : std::string(std::strerror(e));
        return false;
    }
    // DTR and RTS inactive; a port without modem lines (a pty) refuses this, harmlessly.
    port->setDataTerminalReady(false);
    port->setRequestToSend(false);
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        error = std::string("cannot read the line settings: ") + std::strerror(errno);
        port->close();
        return false;
    }
    ToTermios(config, tio);
    // On a pty the C library reports EINVAL when only the parity flags were asked for and the
    // kernel dropped them; what counts is what the terminal now holds.
    const int setRc = ::tcsetattr(fd, TCSANOW, &tio);
    const int setErrno = errno;
    termios got{};
    const bool took = ::tcgetattr(fd, &got) == 0 && SameLine(tio, got, !pty);
    if (!took || (setRc != 0 && !(pty && setErrno == EINVAL))) {
        error = took ? std::string("cannot set the line settings: ") + std::strerror(setErrno)
                     : std::string(
                           "the device did not take the line settings (data bits, "
                           "parity, stop bits)");
        port->close();
        return false;
    }
    applied_ = tio;
    // Start bit, data bits, parity bit, stop bits.
    const int bits = 1 + config.DataBits + (config.parity != LineConfig::Parity::None ? 1 : 0) +
                     (config.stopBits == LineConfig::StopBits::Two ? 2 : 1);
    iByteNs_ = config.BaudRate > 0 ? 1000000000LL * bits / config.BaudRate : 0;
    lineFree_ = {};
    lag_ = {};  // another box, perhaps: learnt afresh
    pty_ = pty;
    unpaced_ = false;
    probeGap_ = probeIn_ = 1;  // the first read looks
    port->clearError();
    port_ = std::move(port);
    return true;
}

void QSerialPortDriver::Close() {
    if (port_) port_->close();  // also releases the flock
    port_.reset();
}

bool QSerialPortDriver::IsOpen() const { return port_ && port_->isOpen(); }

std::uintptr_t QSerialPortDriver::NativeHandle() const {
    return IsOpen() ? static_cast<std::uintptr_t>(port_->handle()) : 0;
}

int QSerialPortDriver::Read(std::uint8_t* buffer, int count, int totalTimeoutMs,
                            int intervalTimeoutMs) {
    if (!IsOpen()) return -1;
    const Clock::time_point begin = Clock::now();
    const Clock::time_point total = begin + std::chrono::milliseconds(totalTimeoutMs);
    const auto interval = std::chrono::milliseconds(intervalTimeoutMs);
    Clock::time_point quiet;  // `interval` after the last byte; armed by the first one
    int got = 0;
    // What Qt took in before (while a write waited, or in the window's event loop) comes first.
    if (port_->bytesAvailable() > 0) {
        const qint64 n = port_->read(reinterpret_cast<char*>(buffer), count);
        if (n < 0) return -1;
        got = static_cast<int>(n);
        if (got > 0) quiet = begin + interval;
    }
    const int fd = port_->handle();
    const std::chrono::nanoseconds byte(iByteNs_);
    // The earliest the whole reply can be in over a wire: once the request has left it and the
    // reply's own wire time has passed.
    const Clock::time_point wire = std::max(begin, lineFree_) + byte * count;
    // A pseudo-terminal has no wire: now and then its far end's pace is looked at again.
    bool probe = false;
    if (pty_ && !unpaced_ && --probeIn_ <= 0) {
        probe = true;
        probeGap_ = std::min(2 * probeGap_, kMaxProbeGap);
        probeIn_ = probeGap_;
    }
    // Either the reply is watched come in from its first byte on, or the first look is when
    // it can be whole: at `wire` and the box's turnaround (lag_). Bytes that come before that
    // look arm the quiet limit when they are read, at most that sleep after they came.
    const bool watch = unpaced_ || probe || iByteNs_ == 0;
    Step step = !watch ? Step::Sleep : got > 0 ? Step::Look : Step::Wait;
    Clock::time_point wake = wire + lag_;
    bool first = !watch;  // the next look is the first one, at the reply's due time
    while (got < count) {
        Clock::time_point end = total;
        if (got > 0) end = std::min(end, quiet);
        bool readable = false;  // the wait said so
        if (step == Step::Sleep) {
            const timespec t = Timespec(std::min(wake, end).time_since_epoch());
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
            }
        } else if (step == Step::Wait) {
            const Clock::time_point now = Clock::now();
            if (now >= end) break;
            const int w = WaitReadable(fd, end - now);
            if (w < 0) return got > 0 ? got : -1;
            if (w == 0) continue;  // the time is up, or a signal came
            readable = true;
        }
        // The line is raw with VMIN and VTIME 0: a read returns at once with what is there.
        ssize_t n = ::read(fd, buffer + got, static_cast<std::size_t>(count - got));
        if (n < 0 && errno != EAGAIN && errno != EINTR) return got > 0 ? got : -1;
        if (n == 0 && readable) return got > 0 ? got : -1;  // readable, yet nothing: hung up
        if (n < 0) n = 0;
        const Clock::time_point now = Clock::now();
        if (n > 0) {
            got += static_cast<int>(n);
            quiet = now + interval;
        }
        if (got == count) {
            // The turnaround settles where one whole reply in nine is not in at the first look:
            // a step up for each of those, an eighth of it down for each of the others.
            if (first)
                lag_ -= std::min(lag_, byte / kLagDown);
            else if (!watch)
                lag_ += byte / kLagUp;
            // A reply watched come in tells the far end's pace: in well under its wire time is
            // no pace at all, and then every reply is watched.
            if (watch && pty_) {
                const bool atOnce = now < wire - byte * count / 2;
                if (atOnce != unpaced_) probeGap_ = probeIn_ = 1;
                unpaced_ = atOnce;
            }
            break;
        }
        first = false;
        end = total;
        if (got > 0) end = std::min(end, quiet);
        if (now >= end) break;
        if (n > 0 && count - got > 1 && iByteNs_ > 0) {
            // The rest of the reply is on the wire: sleep until all of it but its last byte is
            // due, take that in one read, and wake for the last byte when it comes.
            wake = now + byte * (count - got - 1);
            step = Step::Sleep;
        } else {
            step = Step::Wait;  // nothing came, or one byte is missing: wake at the next byte
        }
    }
    return got;
}

int QSerialPortDriver::Write(const std::uint8_t* buffer, int count, int timeoutMs) {
    if (!IsOpen()) return -1;
    if (count == 0) return 0;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::milliseconds(timeoutMs);
    const int fd = port_->handle();
    // The bytes go out after what is still on the wire, one character time each.
    const Clock::time_point from = std::max(start, lineFree_);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return done > 0 ? done : -1;
        const Clock::time_point now = Clock::now();
        if (now >= end) break;
        // The line is full: wait for room.
        pollfd p{fd, POLLOUT, 0};
        const timespec t = Timespec(end - now);
        const int r = ::ppoll(&p, 1, &t, nullptr);
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && !(p.revents & POLLOUT) && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
    }
    lineFree_ = from + std::chrono::nanoseconds(iByteNs_) * done;
    return done;
}

void QSerialPortDriver::ClearErrors() {
    if (port_) port_->clearError();
}

// Both what Qt has buffered and what the terminal holds (tcflush of the input queue).
void QSerialPortDriver::DiscardInput() {
    if (IsOpen()) port_->clear(QSerialPort::Input);
}
