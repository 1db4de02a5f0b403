/*
 * Checks the frame arithmetic without a port: building with a checksum, judging a reply, and
 * packing temperatures.
 */
#include <gtest/gtest.h>

#include "device/FrameCodec.h"

using namespace FrameCodec;

TEST(FrameCodec, ChecksumMakesTheFrameAddUpTo0xFF) {
    const std::uint8_t p[6] = {10, 20, 30, 40, 50, 60};
    Frame f = Build(0x86, p, 6);
    ASSERT_EQ(f.size, 8);
    EXPECT_EQ(f.bytes[7], 0xA7);  // 0x158 before it; 0xFF - 0x58
    EXPECT_TRUE(SumValid(f.bytes, 8));
    // Sixteen payload bytes are too many, and so are 14 EEPROM bytes, which share the frame with a
    // two-byte address; size 0 reports the refusal.
    EXPECT_EQ(Build(0, p, 16).size, 0);
    EXPECT_EQ(BuildWriteEeprom(0, 14, p).size, 0);
}

TEST(FrameCodec, CheckReplyLooksAtTheHeaderFirst) {
    const std::uint8_t ok[2] = {0xA0, 0x5F};
    const std::uint8_t bad[2] = {0xA0, 0x5E};
    const std::uint8_t wrong[2] = {0xA1, 0x5E};  // adds up, wrong header
    EXPECT_EQ(CheckReply(ok, 2, 0xA0), ReplyCheck::Ok);
    EXPECT_EQ(CheckReply(bad, 2, 0xA0), ReplyCheck::BadChecksum);
    EXPECT_EQ(CheckReply(wrong, 2, 0xA0), ReplyCheck::WrongHeader);
    EXPECT_EQ(CheckReply(ok, 0, 0xA0), ReplyCheck::WrongHeader);
}

TEST(FrameCodec, PayloadsRoundTrip) {
    TemperatureData t;
    // -16 is 0xFFF0 and 400 is 0x0190, packed low byte first; the two extremes show that the sign
    // survives the round trip.
    t.Temp[0] = -16;
    t.Temp[1] = 400;
    t.Temp[2] = 32767;
    t.Temp[3] = -32768;
    std::uint8_t b[8];
    EncodeTemperature(t, b);
    EXPECT_EQ(b[0], 0xF0);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(b[2], 0x90);
    EXPECT_EQ(b[3], 0x01);
    TemperatureData u = DecodeTemperature(b);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(u.Temp[i], t.Temp[i]);
}
