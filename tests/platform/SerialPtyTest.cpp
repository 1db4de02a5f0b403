#include <gtest/gtest.h>

#include <chrono>

#include "device/RS232.h"
#include "platform/QSerialPortDriver.h"
#include "settings/ProfileStore.h"
#include "tests/support/PtyPeer.h"

namespace {
using Clock = std::chrono::steady_clock;
long Ms(Clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}
struct PtyPort {
    PtyPeer peer;
    MemoryProfileStore profile;
    RS232 port{profile, std::make_unique<QSerialPortDriver>()};
    PtyPort() {
        port.PortDevice = peer.SlaveName();
        port.bSaveDisabled = true;
    }
};
}  // namespace

TEST(QSerialPortDriver, ExchangesBytesOverAPty) {
    PtyPort p;
    ASSERT_TRUE(p.peer.Ok());
    p.peer.ServeEcho();
    const unsigned char out[4] = {0x00, 0xFF, 0x55, 0xAA};
    unsigned char in[4] = {};
    ASSERT_TRUE(p.port.Open(false)) << p.port.OpenReport;
    ASSERT_TRUE(p.port.Write(4, out));
    ASSERT_TRUE(p.port.Read(4, in));
    EXPECT_EQ(std::vector<unsigned char>(in, in + 4), std::vector<unsigned char>(out, out + 4));
    // A second opener is refused while the port is held.
    QSerialPortDriver other;
    std::string error;
    EXPECT_FALSE(other.Open(p.peer.SlaveName(), LineConfig(), error));
    EXPECT_FALSE(error.empty());
}

TEST(QSerialPortDriver, ASilentPeerFailsATenByteReadAfterAboutOneSecond) {
    PtyPort p;
    ASSERT_TRUE(p.peer.Ok());
    ASSERT_TRUE(p.port.Open(false)) << p.port.OpenReport;
    unsigned char in[10];
    const auto t0 = Clock::now();
    EXPECT_FALSE(p.port.Read(10, in));
    const long ms = Ms(Clock::now() - t0);
    EXPECT_GE(ms, 900);  // 500 + 50 * 10
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(p.port.bOpen, 1);
}

TEST(QSerialPortDriver, APeerThatStopsMidFrameFailsHalfASecondAfterItsLastByte) {
    PtyPort p;
    ASSERT_TRUE(p.peer.Ok());
    ASSERT_TRUE(p.port.Open(false)) << p.port.OpenReport;
    // Three bytes at once, two more 300 ms later, then silence: the total limit (1000 ms) is
    // not what ends the read, the 500 ms after the last byte is.
    ASSERT_TRUE(p.peer.Send({1, 2, 3}));
    unsigned char in[10] = {};
    Clock::time_point last;
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        last = Clock::now();
        p.peer.Send({4, 5});
    });
    const auto t0 = Clock::now();
    EXPECT_FALSE(p.port.Read(10, in));
    const auto t1 = Clock::now();
    late.join();
    EXPECT_EQ(p.port.LastReadCount, 5);
    EXPECT_EQ(in[4], 5);
    EXPECT_GE(Ms(t1 - last), 400);
    EXPECT_LT(Ms(t1 - last), 2000);
    EXPECT_GE(Ms(t1 - t0), 700);
}

TEST(QSerialPortDriver, AMissingDeviceSaysWhy) {
    MemoryProfileStore profile;
    RS232 port(profile, std::make_unique<QSerialPortDriver>());
    port.bSaveDisabled = true;
    port.PortDevice = "/dev/kr52-no-such-port";
    EXPECT_FALSE(port.Open(false));
    EXPECT_NE(port.OpenReport.find("/dev/kr52-no-such-port: "), std::string::npos)
        << port.OpenReport;
    EXPECT_NE(port.OpenReport.find("Error Init Com Port COM1"), std::string::npos);
    EXPECT_FALSE(port.HandleHeld());
}
