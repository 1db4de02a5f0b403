#pragma once
// The KR7052 command protocol: one request frame, one reply frame, header and checksum checked.
// Every operation returns 1 on success and 0 on failure; output records are written only on
// success.
#include <cstdint>
#include <mutex>
#include <string>

#include "device/Records.h"

class RS232;
class TraceSink;

class Kr52hrd {
public:
    explicit Kr52hrd(RS232* port, TraceSink* trace = nullptr);
    virtual ~Kr52hrd();

    int ReadAdcData(AdcData& data);
    int ReadTemperatureData(TemperatureData& data);
    int ReadPowerData(PowerData& data);
    int WritePowerData(const PowerData& data);
    int WritePowerChanData(int channel, int value);
    int SetBeep();
    int WriteEepromData(int address, int count, const std::uint8_t* data);

    // Why the last failed operation failed, in words ("no reply", "wrong header 0x..",
    // "bad checksum", ...); empty after a success.
    const std::string& LastError() const { return lastError_; }

    RS232* Port() { return port_; }

private:
    struct Transaction;
    // One request and its reply under the lock already held; copies `payloadSize` reply bytes
    // after the header into `payload` on success.
    int Transact(const Transaction& t, const std::uint8_t* request, int requestSize,
                 std::uint8_t* payload, int payloadSize);
    void Emit(const Transaction& t, const char* name, const char* what);

    RS232* port_;
    TraceSink* trace_;
    std::mutex lock_;
    std::string lastError_;
};
