#pragma once
// The simulated KR7052 in-process, behind the SerialDriver interface: no pty, no thread.
//
// Clocks: with line pacing (iBaud > 0) every wait is a real sleep, so a tick costs its wire
// time. Without pacing the line clock is the wall clock plus the waits it skipped: a read that
// times out returns at once but the clock moves on by its time-out, so RS232 sees exactly what a
// silent box gives. bVirtualClock drops the wall clock altogether (tests: the same bytes and
// times on every run for a seed).
#include <memory>
#include <string>

#include "device/SerialDriver.h"
#include "sim/SimDevice.h"

class SimSerialDriver : public SerialDriver, public VirtualLineClock {
public:
    // Builds a driver for a checked config; nullptr with a reason when SimDevice refuses it.
    static std::unique_ptr<SimSerialDriver> Create(const SimConfig& config, std::string& error,
                                                   bool virtualClock = false);

    // Always succeeds; `device` and the line settings are ignored. Reopening keeps the box's
    // state, as replugging a cable would.
    bool Open(const std::string& device, const LineConfig& config, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return bOpen_; }
    std::uintptr_t NativeHandle() const override { return bOpen_ ? 0x5117 : 0; }
    int Read(std::uint8_t* buffer, int count, int totalTimeoutMs, int intervalTimeoutMs) override;
    int Write(const std::uint8_t* buffer, int count, int timeoutMs) override;
    void ClearErrors() override {}
    // Drops the bytes already on the line by now; a reply still on its way comes after it.
    void DiscardInput() override;
    VirtualLineClock* VirtualClock() override { return this; }

    // Line clock, ms since the driver was made.
    double NowMs() const;
    // Moves the line clock on by `ms` without waiting: a back-to-back rehearsal lets each
    // monitoring tick cost the simulated column its whole period.
    void AdvanceMs(double ms) override { dSkippedMs_ += ms; }
    // From now on the line clock moves only by the waits it skips and by AdvanceMs, so a
    // rehearsal gives the same run for a seed whatever the machine's speed. The clock goes on
    // from where it stands. Without effect on a paced line, which must cost real time.
    void UseVirtualClock() override {
        if (bVirtual_ || bReal_) return;
        dSkippedMs_ = NowMs();
        bVirtual_ = true;
    }
    SimDevice& Device() { return device_; }

private:
    SimSerialDriver() = default;
    void WaitUntil(double ms, double& now);

    SimDevice device_;
    bool bOpen_ = false;
    bool bReal_ = false;     // sleeps for real (paced line)
    bool bVirtual_ = false;  // no wall clock at all
    double dSkippedMs_ = 0.0;
    double dStartNs_ = 0.0;
};
