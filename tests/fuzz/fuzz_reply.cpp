// Fuzzes the reply check and the payload decoders with arbitrary line bytes: byte 0 picks the
// command whose reply is expected, the rest is what came down the line.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/FrameCodec.h"

using namespace FrameCodec;

namespace {
struct Expect {
    std::uint8_t header;
    int size;
};
const Expect kReplies[] = {{0x08, 10}, {0x18, 10}, {0x26, 8}, {0x80, 2},
                           {0x90, 2},  {0xA0, 2},  {0xC0, 2}};

void Require(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const Expect& e = kReplies[data[0] % 7];
    const std::uint8_t* line = data + 1;
    const int n = static_cast<int>(size - 1);

    // What the protocol does: read exactly the reply size, check it, decode the payload.
    if (n >= e.size) {
        std::uint8_t reply[kMaxFrame] = {};
        std::memcpy(reply, line, static_cast<std::size_t>(e.size));
        const ReplyCheck c = CheckReply(reply, e.size, e.header);
        Require((c == ReplyCheck::WrongHeader) == (reply[0] != e.header));
        if (c == ReplyCheck::Ok) {
            Require(SumValid(reply, e.size));
            if (e.size == 10) {
                AdcData a = DecodeAdc(reply + 1);
                TemperatureData t = DecodeTemperature(reply + 1);
                std::uint8_t back[8];
                EncodeAdc(a, back);
                Require(std::memcmp(back, reply + 1, 8) == 0);
                EncodeTemperature(t, back);
                Require(std::memcmp(back, reply + 1, 8) == 0);
            } else if (e.size == 8) {
                std::uint8_t back[6];
                EncodePower(DecodePower(reply + 1), back);
                Require(std::memcmp(back, reply + 1, 6) == 0);
            }
        }
    }
    // Any payload that fits makes a frame that the check accepts.
    const int len = n > kMaxPayload ? kMaxPayload : n;
    const std::uint8_t header = Header(data[0] >> 4, len);
    const Frame f = Build(header, line, len);
    Require(f.size == len + 2);
    Require(CheckReply(f.bytes, f.size, header) == ReplyCheck::Ok);
    // The EEPROM request refuses what the header's four bits cannot carry.
    const Frame ee = BuildWriteEeprom(data[0] * 257, n, line);
    Require((ee.size != 0) == (n <= 13));
    return 0;
}
