#include "platform/QSerialPortDriver.h"

#include <grp.h>
#include <sys/stat.h>
#include <termios.h>

#include <QDeadlineTimer>
#include <QSerialPort>

namespace {

// "Permission denied" alone does not tell a distiller what to do about it.
std::string PermissionHint(const std::string& device) {
    std::string name = "dialout";
    struct stat st {};
    if (::stat(device.c_str(), &st) == 0)
        if (const struct group* g = ::getgrgid(st.st_gid)) name = g->gr_name;
    return "; the user must be in the group that owns the device (" + name +
           "): sudo usermod -aG " + name + " $USER, then log in again";
}

}  // namespace

QSerialPortDriver::QSerialPortDriver() = default;
QSerialPortDriver::~QSerialPortDriver() { Close(); }

bool QSerialPortDriver::Open(const std::string& device, const LineConfig& config,
                             std::string& error) {
    Close();
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(device));
    // Everything is set before open(): a pseudo-terminal refuses some changes once open.
    port->setBaudRate(config.BaudRate);
    port->setDataBits(static_cast<QSerialPort::DataBits>(config.DataBits));
    port->setParity(config.parity == LineConfig::Parity::Even  ? QSerialPort::EvenParity
                    : config.parity == LineConfig::Parity::Odd ? QSerialPort::OddParity
                                                               : QSerialPort::NoParity);
    port->setStopBits(config.stopBits == LineConfig::StopBits::One ? QSerialPort::OneStop
                      : config.stopBits == LineConfig::StopBits::OneAndHalf
                          ? QSerialPort::OneAndHalfStop
                          : QSerialPort::TwoStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // QSerialPort opens exclusively (TIOCEXCL and a lock file).
    if (!port->open(QIODevice::ReadWrite)) {
        error = port->errorString().toStdString();
        if (port->error() == QSerialPort::PermissionError) error += PermissionHint(device);
        return false;
    }
    // DTR and RTS inactive; a port without modem lines (a pty) refuses this, harmlessly.
    port->setDataTerminalReady(false);
    port->setRequestToSend(false);
    // Parity checking on receive is not a QSerialPort setting; it is the INPCK input flag.
    termios tio{};
    if (::tcgetattr(port->handle(), &tio) == 0) {
        if (config.ParityCheck && config.parity != LineConfig::Parity::None)
            tio.c_iflag |= INPCK;
        else
            tio.c_iflag &= ~static_cast<tcflag_t>(INPCK);
        ::tcsetattr(port->handle(), TCSANOW, &tio);
    }
    port->clearError();
    port_ = std::move(port);
    return true;
}

void QSerialPortDriver::Close() {
    if (port_) port_->close();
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
        qint64 wait = total.remainingTime();
        if (got > 0) wait = std::min(wait, interval.remainingTime());
        if (wait <= 0) break;
        if (!port_->waitForReadyRead(static_cast<int>(wait))) {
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
        const qint64 wait = deadline.remainingTime();
        if (wait <= 0) break;
        if (!port_->waitForBytesWritten(static_cast<int>(wait))) {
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
