#include "platform/QSerialPortDriver.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QSerialPort>
#include <cerrno>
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

// What is left of a deadline, rounded up: a wait must never end before its limit.
int RemainingMs(const QDeadlineTimer& t) {
    const qint64 ns = t.remainingTimeNSecs();
    if (ns <= 0) return 0;
    return static_cast<int>((ns + 999999) / 1000000);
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
    port->setParity(pty                                        ? QSerialPort::NoParity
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
                     : std::string("the device did not take the line settings (data bits, "
                                   "parity, stop bits)");
        port->close();
        return false;
    }
    applied_ = tio;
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
    QDeadlineTimer total(totalTimeoutMs, Qt::PreciseTimer);
    QDeadlineTimer interval;  // armed by the first byte
    int got = 0;
    while (got < count) {
        if (port_->bytesAvailable() > 0) {
            const qint64 n = port_->read(reinterpret_cast<char*>(buffer) + got, count - got);
            if (n < 0) return -1;
            if (n > 0) {
                got += static_cast<int>(n);
                interval = QDeadlineTimer(intervalTimeoutMs, Qt::PreciseTimer);
                continue;
            }
        }
        int wait = RemainingMs(total);
        if (got > 0) wait = std::min(wait, RemainingMs(interval));
        if (wait <= 0) break;
        if (!port_->waitForReadyRead(wait)) {
            const auto e = port_->error();
            port_->clearError();
            if (e != QSerialPort::TimeoutError && e != QSerialPort::NoError)
                return got > 0 ? got : -1;
        }
    }
    return got;
}

int QSerialPortDriver::Write(const std::uint8_t* buffer, int count, int timeoutMs) {
    if (!IsOpen()) return -1;
    if (count == 0) return 0;
    QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    const qint64 queued = port_->write(reinterpret_cast<const char*>(buffer), count);
    if (queued < 0) return -1;
    while (port_->bytesToWrite() > 0) {
        const int wait = RemainingMs(deadline);
        if (wait <= 0) break;
        if (!port_->waitForBytesWritten(wait)) {
            const auto e = port_->error();
            port_->clearError();
            if (e != QSerialPort::TimeoutError && e != QSerialPort::NoError) break;
        }
    }
    return static_cast<int>(queued - port_->bytesToWrite());
}

void QSerialPortDriver::ClearErrors() {
    if (port_) port_->clearError();
}

// Both what Qt has buffered and what the terminal holds (tcflush of the input queue).
void QSerialPortDriver::DiscardInput() {
    if (IsOpen()) port_->clear(QSerialPort::Input);
}
