/*
 * Replaces the serial line with an in-memory queue. A successful Write hands its bytes to the
 * responder and queues the answer before it returns, so the next Read finds the reply waiting.
 * Calls are recorded whether or not they succeed. Close leaves the queue alone; only Read and
 * DiscardInput take bytes out.
 */
#include "tests/support/FakeSerialDriver.h"

bool FakeSerialDriver::Open(const std::string& device, const LineConfig& config,
                            std::string& error) {
    ++OpenCount;
    LastDevice = device;
    LastConfig = config;
    // Tested before the scripted failure, so opening twice reports busy even while bFailOpen is
    // set.
    if (bIsOpen) {
        error = "Device or resource busy";
        return false;
    }
    if (bFailOpen) {
        error = OpenError;
        return false;
    }
    bIsOpen = true;
    ++OpenOkCount;
    return true;
}

void FakeSerialDriver::Close() {
    ++CloseCalls;
    if (bIsOpen) ++CloseCount;
    bIsOpen = false;
}

std::uintptr_t FakeSerialDriver::NativeHandle() const {
    // Differs after each successful open (0x101, then 0x102), so a reopened port can be told from
    // the earlier one.
    return bIsOpen ? static_cast<std::uintptr_t>(0x100 + OpenOkCount) : 0;
}

int FakeSerialDriver::Read(std::uint8_t* buffer, int count, int totalTimeoutMs,
                           int intervalTimeoutMs) {
    ReadCall call{count, totalTimeoutMs, intervalTimeoutMs, 0};
    if (!bIsOpen) {
        ++CallsWhileClosed;
        call.result = -1;
    } else if (bReadError) {
        call.result = -1;
    } else {
        int n = 0;
        while (n < count && !rx_.empty()) {
            buffer[n++] = rx_.front();
            rx_.pop_front();
        }
        call.result = n;
    }
    Reads.push_back(call);
    return call.result;
}

int FakeSerialDriver::Write(const std::uint8_t* buffer, int count, int timeoutMs) {
    WriteCall call{Bytes(buffer, buffer + (count > 0 ? count : 0)), timeoutMs, 0};
    if (!bIsOpen) {
        ++CallsWhileClosed;
        call.result = -1;
    } else if (iFailWrites > 0) {
        --iFailWrites;
        call.result = iFailedWriteResult;
    } else {
        call.result = count;
        Written.insert(Written.end(), call.bytes.begin(), call.bytes.end());
        if (responder_) QueueReceive(responder_(call.bytes));
    }
    // Recorded after the responder has run, which therefore sees the current bytes in Written but
    // not yet this call in Writes.
    Writes.push_back(call);
    return call.result;
}

void FakeSerialDriver::DiscardInput() {
    if (!bIsOpen) return;
    ++DiscardCount;
    Discarded += rx_.size();
    rx_.clear();
}

void FakeSerialDriver::QueueReceive(const Bytes& bytes) {
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
}
