#pragma once
// The KR7052 frame, as pure functions of bytes: header (command in bits 7..4, payload length in
// bits 3..0), payload, checksum = 0xFF minus the 8-bit sum of the bytes before it. So the bytes
// of a correct frame add up to 0xFF modulo 256. No I/O here.
#include <cstdint>

#include "device/Records.h"

namespace FrameCodec {

constexpr int kMaxPayload = 15;
constexpr int kMaxFrame = kMaxPayload + 2;

// Command numbers (the header's high four bits).
enum Command : std::uint8_t {
    kReadAdc = 0x0,
    kReadTemperature = 0x1,
    kReadPower = 0x2,
    kWritePower = 0x8,
    kWritePowerChan = 0x9,
    kBeep = 0xA,
    kWriteEeprom = 0xC,
};

struct Frame {
    std::uint8_t bytes[kMaxFrame] = {};
    int size = 0;  // 0: no frame (payload too long)
};

constexpr std::uint8_t Header(int command, int length) {
    return static_cast<std::uint8_t>(((command & 0x0F) << 4) | (length & 0x0F));
}
constexpr int HeaderCommand(std::uint8_t header) { return header >> 4; }
constexpr int HeaderLength(std::uint8_t header) { return header & 0x0F; }

// 0xFF minus the 8-bit sum of `n` bytes.
std::uint8_t Checksum(const std::uint8_t* bytes, int n);
// True when the `n` bytes add up to 0xFF modulo 256.
bool SumValid(const std::uint8_t* bytes, int n);

// Header, `n` payload bytes and checksum; size 0 when n is outside 0..15.
Frame Build(std::uint8_t header, const std::uint8_t* payload, int n);
// The request of a command without payload (the three reads, the beep).
Frame BuildRequest(int command);
Frame BuildWritePower(const PowerData& data);
// `channel` and `value` are sent as their low 8 bits.
Frame BuildWritePowerChan(int channel, int value);
// Header 0xC0 | ((count + 2) & 0x0F), address low, address high, the data; size 0 unless
// count is 0..13.
Frame BuildWriteEeprom(int address, int count, const std::uint8_t* data);

enum class ReplyCheck { Ok, WrongHeader, BadChecksum };
// Checks a reply of `n` bytes: byte 0 against `expectedHeader` first, then the sum of all bytes.
// The reply is never searched for a header. n < 1 counts as a wrong header.
ReplyCheck CheckReply(const std::uint8_t* reply, int n, std::uint8_t expectedHeader);

// Payload decoders and encoders; multi-byte values low byte first.
PowerData DecodePower(const std::uint8_t* payload);                          // 6 bytes
AdcData DecodeAdc(const std::uint8_t* payload);                              // 8 bytes
TemperatureData DecodeTemperature(const std::uint8_t* payload);              // 8 bytes
void EncodePower(const PowerData& data, std::uint8_t* payload);              // 6 bytes
void EncodeAdc(const AdcData& data, std::uint8_t* payload);                  // 8 bytes
void EncodeTemperature(const TemperatureData& data, std::uint8_t* payload);  // 8 bytes

}  // namespace FrameCodec
