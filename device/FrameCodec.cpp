/*
 * Turns commands and records into request bytes, and reply bytes back into records, keeping no
 * state between calls. Requests pass through Build, which appends the checksum. A reply should
 * pass CheckReply first; the decoders then take a pointer to the payload, past the header, and
 * check neither its length nor its sum.
 */
#include "device/FrameCodec.h"

#include <cstring>

namespace FrameCodec {

namespace {
std::uint8_t Sum(const std::uint8_t* bytes, int n) {
    unsigned s = 0;
    for (int i = 0; i < n; ++i) s += bytes[i];
    return static_cast<std::uint8_t>(s);
}
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void PutWord(std::uint16_t w, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(w & 0xFF);
    p[1] = static_cast<std::uint8_t>(w >> 8);
}
}  // namespace

std::uint8_t Checksum(const std::uint8_t* bytes, int n) {
    // For a beep request the only byte before the checksum is 0xA0, so the checksum is 0x5F and
    // the two add up to 0xFF.
    return static_cast<std::uint8_t>(0xFF - Sum(bytes, n));
}

bool SumValid(const std::uint8_t* bytes, int n) { return Sum(bytes, n) == 0xFF; }

Frame Build(std::uint8_t header, const std::uint8_t* payload, int n) {
    Frame f;
    // Refused before the copy, which would overrun the fixed array. The header's length bits are
    // not compared with n, so the caller must keep them equal.
    if (n < 0 || n > kMaxPayload) return f;
    f.bytes[0] = header;
    if (n > 0) std::memcpy(f.bytes + 1, payload, static_cast<std::size_t>(n));
    f.bytes[n + 1] = Checksum(f.bytes, n + 1);
    f.size = n + 2;
    return f;
}

Frame BuildRequest(int command) { return Build(Header(command, 0), nullptr, 0); }

Frame BuildWritePower(const PowerData& data) {
    std::uint8_t p[6];
    EncodePower(data, p);
    return Build(Header(kWritePower, 6), p, 6);
}

Frame BuildWritePowerChan(int channel, int value) {
    const std::uint8_t p[2] = {static_cast<std::uint8_t>(channel & 0xFF),
                               static_cast<std::uint8_t>(value & 0xFF)};
    return Build(Header(kWritePowerChan, 2), p, 2);
}

Frame BuildWriteEeprom(int address, int count, const std::uint8_t* data) {
    if (count < 0 || count > 13) return Frame();
    std::uint8_t p[kMaxPayload];
    p[0] = static_cast<std::uint8_t>(address & 0xFF);
    p[1] = static_cast<std::uint8_t>((address >> 8) & 0xFF);
    if (count > 0) std::memcpy(p + 2, data, static_cast<std::size_t>(count));
    // The address takes two payload bytes, so 13 data bytes give length 15 and header 0xCF, the
    // largest length four bits can hold.
    return Build(static_cast<std::uint8_t>(0xC0 | ((count + 2) & 0x0F)), p, count + 2);
}

ReplyCheck CheckReply(const std::uint8_t* reply, int n, std::uint8_t expectedHeader) {
    // The n test comes first so that reply[0] is not read from an empty reply.
    if (n < 1 || reply[0] != expectedHeader) return ReplyCheck::WrongHeader;
    return SumValid(reply, n) ? ReplyCheck::Ok : ReplyCheck::BadChecksum;
}

PowerData DecodePower(const std::uint8_t* payload) {
    PowerData d;
    for (int i = 0; i < 6; ++i) d.SetByte(i, payload[i]);
    return d;
}

AdcData DecodeAdc(const std::uint8_t* payload) {
    AdcData d;
    for (int i = 0; i < 4; ++i) d.Adc[i] = Word(payload + 2 * i);
    return d;
}

TemperatureData DecodeTemperature(const std::uint8_t* payload) {
    TemperatureData d;
    // The cast restores the sign: bytes FF FF form 0xFFFF, which becomes -1.
    for (int i = 0; i < 4; ++i) d.Temp[i] = static_cast<std::int16_t>(Word(payload + 2 * i));
    return d;
}

void EncodePower(const PowerData& data, std::uint8_t* payload) {
    for (int i = 0; i < 6; ++i) payload[i] = data.Byte(i);
}

void EncodeAdc(const AdcData& data, std::uint8_t* payload) {
    for (int i = 0; i < 4; ++i) PutWord(data.Adc[i], payload + 2 * i);
}

void EncodeTemperature(const TemperatureData& data, std::uint8_t* payload) {
    for (int i = 0; i < 4; ++i) PutWord(static_cast<std::uint16_t>(data.Temp[i]), payload + 2 * i);
}

}  // namespace FrameCodec
