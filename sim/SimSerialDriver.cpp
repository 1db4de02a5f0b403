/*
 * Puts SimDevice behind the serial port interface and supplies the clock it lacks. Writes hand
 * bytes to the device at the current line time; reads move that time on to the next byte or
 * time-out, by sleeping on a paced line or by adding to the skipped time otherwise, and then let
 * the column catch up.
 */
#include "sim/SimSerialDriver.h"

#include <chrono>
#include <thread>

namespace {

double WallNs() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

std::unique_ptr<SimSerialDriver> SimSerialDriver::Create(const SimConfig& config,
                                                         std::string& error, bool virtualClock) {
    std::unique_ptr<SimSerialDriver> d(new SimSerialDriver());
    if (!d->device_.Configure(config, error)) return nullptr;
    d->bReal_ = config.iBaud > 0;
    // Pacing wins over a requested virtual clock.
    d->bVirtual_ = virtualClock && !d->bReal_;
    d->dStartNs_ = WallNs();
    return d;
}

double SimSerialDriver::NowMs() const {
    if (bVirtual_) return dSkippedMs_;
    return (WallNs() - dStartNs_) / 1e6 + dSkippedMs_;
}

// Waits until line time `ms`; `now` is the caller's reading of the clock and is moved on.
void SimSerialDriver::WaitUntil(double ms, double& now) {
    if (ms <= now) return;
    if (bReal_) {
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(static_cast<long long>((ms - now) * 1e6)));
        // A sleep may overrun, so the clock is read again rather than assumed to be at ms.
        now = NowMs();
    } else {
        dSkippedMs_ += ms - now;
        now = ms;
    }
}

bool SimSerialDriver::Open(const std::string&, const LineConfig&, std::string&) {
    device_.DropOutput();
    bOpen_ = true;
    return true;
}

void SimSerialDriver::Close() {
    bOpen_ = false;
    device_.DropOutput();
}

void SimSerialDriver::DiscardInput() {
    if (bOpen_) device_.DropArrived(NowMs());
}

int SimSerialDriver::Write(const std::uint8_t* buffer, int count, int) {
    if (!bOpen_) return -1;
    device_.Receive(buffer, count, NowMs());
    return count;
}

int SimSerialDriver::Read(std::uint8_t* buffer, int count, int totalTimeoutMs,
                          int intervalTimeoutMs) {
    if (!bOpen_) return -1;
    double now = NowMs();
    // With no total time-out the read takes only bytes already due.
    const double deadline = now + (totalTimeoutMs > 0 ? totalTimeoutMs : 0);
    double last = 0.0;
    int got = 0;
    while (got < count) {
        double limit = deadline;
        // The interval limit starts with the first byte: after one at 20 ms, an interval of 50 ms
        // ends the read at 70 ms unless the deadline is earlier.
        if (got > 0 && intervalTimeoutMs > 0) limit = std::min(limit, last + intervalTimeoutMs);
        const double next = device_.NextByteMs();
        if (next > limit) {
            WaitUntil(limit, now);
            break;
        }
        WaitUntil(next, now);
        std::uint8_t b;
        // The sleep length is cut to whole nanoseconds, so now may fall just short of next; the
        // maximum still lets the byte through.
        if (!device_.PopByte(std::max(now, next), b)) break;
        buffer[got++] = b;
        last = std::max(next, last);
    }
    // Runs the column on even when no request came in.
    device_.AdvanceTo(now);
    return got;
}
