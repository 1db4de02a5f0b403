#pragma once
// The operating system's side of a serial port. RS232 holds the state machine and the settings;
// a driver holds only the OS handle. Real drivers live in platform/, fakes in tests/, the
// simulated device in sim/.
#include <cstdint>
#include <string>

struct LineConfig {
    enum class Parity { Even, Odd, None };
    enum class StopBits { One, OneAndHalf, Two };

    int BaudRate = 9600;
    int DataBits = 8;
    Parity parity = Parity::Even;
    bool ParityCheck = false;  // the receiver checks parity
    StopBits stopBits = StopBits::Two;
    // No flow control of either kind; DTR and RTS held inactive.
};

// A line clock that need not follow the wall clock (the simulated device's): a back-to-back
// rehearsal runs on it, so a run gives the same ticks for a seed whatever the machine's speed.
class VirtualLineClock {
public:
    virtual ~VirtualLineClock() = default;
    // From now on the line clock moves only by the waits it skips and by AdvanceMs.
    virtual void UseVirtualClock() = 0;
    // Moves the line clock on by `ms` without waiting.
    virtual void AdvanceMs(double ms) = 0;
};

class SerialDriver {
public:
    virtual ~SerialDriver() = default;

    // Opens `device` exclusively with `config`. On failure returns false, stays closed and puts
    // the reason, in the platform's words, into `error`.
    virtual bool Open(const std::string& device, const LineConfig& config, std::string& error) = 0;
    // Releases the port; harmless when closed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // A number that identifies the open handle, for the open report.
    virtual std::uintptr_t NativeHandle() const = 0;

    // Reads up to `count` bytes into `buffer`. Gives up `totalTimeoutMs` after the call began or
    // `intervalTimeoutMs` after the last byte received. Returns the number of bytes received
    // (possibly fewer than asked), or -1 on an I/O error. Never runs an event loop.
    virtual int Read(std::uint8_t* buffer, int count, int totalTimeoutMs,
                     int intervalTimeoutMs) = 0;
    // Writes `count` bytes within `timeoutMs`. Returns the number written, or -1 on an I/O error.
    virtual int Write(const std::uint8_t* buffer, int count, int timeoutMs) = 0;
    // Clears the line-error state after a failed read.
    virtual void ClearErrors() = 0;
    // Drops every byte received and not yet read (a late reply to an earlier request); nothing
    // is sent, and what is being sent is left alone. Harmless when closed.
    virtual void DiscardInput() = 0;
    // The driver's virtual line clock, or null for a real line (the default).
    virtual VirtualLineClock* VirtualClock() { return nullptr; }
};
