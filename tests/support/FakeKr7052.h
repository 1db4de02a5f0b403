#pragma once
// A minimal KR7052 for tests: answers request frames from its three records and keeps what the
// write commands set. `fault`, one of the simulated box's named faults, shapes every reply and
// spoils it as the simulated box does; without a line clock a late reply and an unplugged box
// are no reply. Use it as a FakeSerialDriver responder (AsResponder) or behind a PtyPeer. Not
// thread-safe by itself; PtyPeer serialises access.
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "device/Records.h"
#include "sim/Faults.h"
#include "tests/support/FakeSerialDriver.h"

class FakeKr7052 {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The reply to one request frame; a request with a bad checksum or an unknown command gets
    // no reply.
    Bytes Answer(const Bytes& request);
    FakeSerialDriver::Responder AsResponder();

    PowerData Power;
    AdcData Adc;
    TemperatureData Temp;
    std::map<int, std::uint8_t> Eeprom;  // address -> byte written there
    int BeepCount = 0;
    FaultKind fault = FaultKind::None;
    // The noswitch fault by channel: channel -> how many more single-channel writes to it are
    // answered but not applied (negative: all of them).
    std::map<int, int> IgnoreChanWrites;
    std::vector<Bytes> Requests;

private:
    bool IgnoresWrite(int channel);
    std::mt19937 rng_{2};
};
