#pragma once
// A minimal KR7052 for tests: answers request frames from its three records and keeps what the
// write commands set. Faults shape the next replies. Use it as a FakeSerialDriver responder
// (AsResponder) or behind a PtyPeer. Not thread-safe by itself; PtyPeer serialises access.
#include <cstdint>
#include <map>
#include <vector>

#include "device/Records.h"
#include "tests/support/FakeSerialDriver.h"

class FakeKr7052 {
public:
    using Bytes = std::vector<std::uint8_t>;
    enum class Fault {
        None,
        Silent,       // no reply at all
        WrongHeader,  // header byte + 1, checksum still matching the frame
        BadChecksum,  // checksum - 1
        Short,        // the reply without its last byte
    };

    // The reply to one request frame; a request with a bad checksum or an unknown command gets
    // no reply.
    Bytes Answer(const Bytes& request);
    FakeSerialDriver::Responder AsResponder();

    PowerData Power;
    AdcData Adc;
    TemperatureData Temp;
    std::map<int, std::uint8_t> Eeprom;  // address -> byte written there
    int BeepCount = 0;
    Fault fault = Fault::None;
    // Channel -> how many more single-channel writes to it are answered but not applied
    // (negative: all of them): a box that does not switch that channel.
    std::map<int, int> IgnoreChanWrites;
    std::vector<Bytes> Requests;
};
