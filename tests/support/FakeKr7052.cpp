/*
 * Plays the box's side of the protocol, one request frame to one reply. Answer records the
 * request, checks it, reads or changes the records, then builds the reply and passes it through
 * SpoilReply. An empty result means silence. Requests are recorded even when they are refused, so
 * tests can count them.
 */
#include "tests/support/FakeKr7052.h"

#include "device/FrameCodec.h"

using namespace FrameCodec;

bool FakeKr7052::IgnoresWrite(int channel) {
    if (fault == FaultKind::NoSwitch) return true;
    auto it = IgnoreChanWrites.find(channel);
    // With a count of 2 the first two writes are ignored and the third applies. A negative count
    // is not decremented and so has no end.
    if (it == IgnoreChanWrites.end() || it->second == 0) return false;
    if (it->second > 0) --it->second;
    return true;
}

FakeKr7052::Bytes FakeKr7052::Answer(const Bytes& request) {
    Requests.push_back(request);
    if (request.empty() || !SumValid(request.data(), static_cast<int>(request.size()))) return {};
    if (fault == FaultKind::NoReply || fault == FaultKind::Late || fault == FaultKind::Unplug)
        return {};
    const int cmd = HeaderCommand(request[0]);
    const int len = HeaderLength(request[0]);
    // The extra two bytes are header and checksum.
    if (static_cast<int>(request.size()) != len + 2) return {};
    const std::uint8_t* p = request.data() + 1;
    std::uint8_t payload[kMaxPayload] = {};
    int n = 0;
    switch (cmd) {
        case kReadAdc:
            EncodeAdc(Adc, payload);
            n = 8;
            break;
        case kReadTemperature:
            EncodeTemperature(Temp, payload);
            n = 8;
            break;
        case kReadPower:
            EncodePower(Power, payload);
            n = 6;
            break;
        case kWritePower:
            if (len != 6) return {};
            Power = DecodePower(p);
            break;
        case kWritePowerChan:
            if (len != 2) return {};
            // An ignored write still gets its normal reply, so only reading the power back reveals
            // it.
            if (!IgnoresWrite(p[0])) Power.SetByte(p[0], p[1]);
            break;
        case kBeep:
            ++BeepCount;
            break;
        case kWriteEeprom:
            if (len < 2) return {};
            // The address comes low byte first: 0x10, 0x01 is 0x0110, and with len 6 four bytes go
            // to 0x0110-0x0113.
            for (int i = 0; i < len - 2; ++i) Eeprom[(p[0] | (p[1] << 8)) + i] = p[2 + i];
            break;
        default:
            return {};
    }
    Frame f = Build(Header(cmd, n), payload, n);
    Bytes reply(f.bytes, f.bytes + f.size);
    SpoilReply(fault, reply, rng_);
    return reply;
}

FakeSerialDriver::Responder FakeKr7052::AsResponder() {
    // Captures `this`, so the fake must outlive the driver that holds the responder.
    return [this](const Bytes& written) { return Answer(written); };
}
