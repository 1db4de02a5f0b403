#pragma once
// SerialDriver on QSerialPort (POSIX). QSerialPort opens, locks and configures the port; reads
// and writes are blocking transfers on its descriptor under a deadline and never run an event
// loop. A read sleeps until the whole reply can be in (the request's and the reply's wire time
// and the box's turnaround, learnt from the replies) and takes it in one read: about one
// wake-up a reply. A reply not whole by then is waited for as it comes. A pseudo-terminal has
// no wire: when its far end answers at once, every reply is waited for as it comes.
//
// One program on the line at a time: the name is resolved to the real device first (so every
// name of a device takes the same lock file), and the open descriptor also holds an advisory
// flock, which binds root as well.
#include <termios.h>

#include <chrono>
#include <memory>

#include "device/SerialDriver.h"

class QSerialPort;

class QSerialPortDriver : public SerialDriver {
public:
    QSerialPortDriver();
    ~QSerialPortDriver() override;

    bool Open(const std::string& device, const LineConfig& config, std::string& error) override;
    void Close() override;
    bool IsOpen() const override;
    std::uintptr_t NativeHandle() const override;
    int Read(std::uint8_t* buffer, int count, int totalTimeoutMs, int intervalTimeoutMs) override;
    int Write(const std::uint8_t* buffer, int count, int timeoutMs) override;
    void ClearErrors() override;
    void DiscardInput() override;

    // The line flags `config` asks of a terminal, set into `tio` (data bits, parity, stop bits,
    // parity check, no flow control); the speed is left alone. False for 1.5 stop bits, which a
    // POSIX terminal cannot do.
    static bool ToTermios(const LineConfig& config, termios& tio);
    // The terminal settings the last successful Open applied (before any the device dropped).
    const termios& AppliedTermios() const { return applied_; }

private:
    std::unique_ptr<QSerialPort> port_;
    termios applied_{};
    long long iByteNs_ = 0;  // the wire time of one character at the line's settings
    std::chrono::steady_clock::time_point lineFree_;  // when the last byte written is out
    std::chrono::nanoseconds lag_{0};  // the box's turnaround as the reads have found it
    bool pty_ = false;                 // a pseudo-terminal: no wire paces the far end
    bool unpaced_ = false;             // and its far end answers at once
    int probeGap_ = 1;                 // reads between looks at that far end's pace...
    int probeIn_ = 1;                  // ...and until the next one
};
