#pragma once
// A scriptable SerialDriver for tests. Nothing here blocks or sleeps: a read returns at once with
// what is queued, so a "time-out" is simply a read that finds fewer bytes than asked.
//
// Use it through a raw pointer kept before handing the driver to RS232:
//   auto drv = std::make_unique<FakeSerialDriver>();
//   FakeSerialDriver* fake = drv.get();
//   RS232 port(profile, std::move(drv), &trace);
//
// Scripting:
//   QueueReceive(bytes)     bytes that the next reads deliver, in order
//   SetResponder(fn)        fn sees every successful write (its bytes) and returns bytes to queue;
//                           an empty result means no reply, fewer bytes a short one
//   bFailOpen, OpenError    every Open fails with that reason while set
//   iFailWrites             the next N writes fail (returning iFailedWriteResult: -1 or a short
//                           count); nothing of a failed write reaches the responder
//   bReadError              every read returns -1 (an I/O error) while set
// Observation:
//   Written                 every byte written, in order; Writes: one entry per Write call
//   Reads                   each Read call: bytes asked, time-outs passed, result
//   OpenCount, CloseCount   calls that did something (Close on a closed fake counts in CloseCalls
//                           only); ClearErrorsCount; DiscardCount and Discarded (bytes
//                           DiscardInput dropped)
//   LastDevice, LastConfig  what the last Open was given
// Contract checks: a Read or Write while closed returns -1 and counts in CallsWhileClosed.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "device/SerialDriver.h"

class FakeSerialDriver : public SerialDriver {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Responder = std::function<Bytes(const Bytes& written)>;

    struct ReadCall {
        int count = 0;
        int totalTimeoutMs = 0;
        int intervalTimeoutMs = 0;
        int result = 0;
    };
    struct WriteCall {
        Bytes bytes;
        int timeoutMs = 0;
        int result = 0;
    };

    bool Open(const std::string& device, const LineConfig& config, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return bIsOpen; }
    std::uintptr_t NativeHandle() const override;
    int Read(std::uint8_t* buffer, int count, int totalTimeoutMs, int intervalTimeoutMs) override;
    int Write(const std::uint8_t* buffer, int count, int timeoutMs) override;
    void ClearErrors() override { ++ClearErrorsCount; }
    void DiscardInput() override;

    void QueueReceive(const Bytes& bytes);
    void SetResponder(Responder responder) { responder_ = std::move(responder); }
    // Bytes queued and not yet read.
    std::size_t Pending() const { return rx_.size(); }

    bool bFailOpen = false;
    std::string OpenError = "No such file or directory";
    int iFailWrites = 0;
    int iFailedWriteResult = -1;
    bool bReadError = false;

    bool bIsOpen = false;
    int OpenCount = 0;  // Open calls, successful or not
    int OpenOkCount = 0;
    int CloseCount = 0;  // Close calls that released an open port
    int CloseCalls = 0;  // every Close call
    int ClearErrorsCount = 0;
    int DiscardCount = 0;       // DiscardInput calls on an open fake
    std::size_t Discarded = 0;  // bytes they dropped
    int CallsWhileClosed = 0;
    std::string LastDevice;
    LineConfig LastConfig;
    Bytes Written;
    std::vector<WriteCall> Writes;
    std::vector<ReadCall> Reads;

private:
    std::deque<std::uint8_t> rx_;
    Responder responder_;
};
