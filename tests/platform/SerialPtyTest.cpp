#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "device/FrameCodec.h"
#include "device/Kr52hrd.h"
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

// What the line holds unread goes, both what Qt has buffered and what is still in the terminal;
// the next byte sent is the next byte read.
TEST(QSerialPortDriver, DiscardInputDropsEverythingUnread) {
    PtyPort p;
    ASSERT_TRUE(p.peer.Ok());
    ASSERT_TRUE(p.port.Open(false)) << p.port.OpenReport;
    ASSERT_TRUE(p.peer.Send({1, 2, 3, 4, 5}));
    unsigned char in[2] = {};
    ASSERT_TRUE(p.port.Read(1, in));
    ASSERT_EQ(in[0], 1);
    ASSERT_TRUE(p.peer.Send({6, 7}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.port.DiscardInput();
    ASSERT_TRUE(p.peer.Send({9}));
    ASSERT_TRUE(p.port.Read(1, in));
    EXPECT_EQ(in[0], 9);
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
    // Three bytes at once, two more 300 ms later, then silence: the total limit (2500 ms for
    // 40 bytes) is not what ends the read, the 500 ms after the last byte is.
    ASSERT_TRUE(p.peer.Send({1, 2, 3}));
    unsigned char in[40] = {};
    Clock::time_point last;
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        last = Clock::now();
        p.peer.Send({4, 5});
    });
    const auto t0 = Clock::now();
    EXPECT_FALSE(p.port.Read(40, in));
    const auto t1 = Clock::now();
    late.join();
    EXPECT_EQ(p.port.LastReadCount, 5);
    EXPECT_EQ(in[4], 5);
    EXPECT_GE(Ms(t1 - last), 499);
    EXPECT_LT(Ms(t1 - last), 1500);  // the total limit would end it 2200 ms after the last byte
    EXPECT_GE(Ms(t1 - t0), 799);
}

TEST(QSerialPortDriver, AReadOfNBytesFromASilentPeerEndsAt500Plus50NMs) {
    PtyPort p;
    ASSERT_TRUE(p.peer.Ok());
    ASSERT_TRUE(p.port.Open(false)) << p.port.OpenReport;
    for (const int n : {1, 13, 30}) {
        SCOPED_TRACE(n);
        unsigned char in[30];
        const long limit = 500 + 50 * n;
        const auto t0 = Clock::now();
        EXPECT_FALSE(p.port.Read(n, in));
        const long ms = Ms(Clock::now() - t0);
        EXPECT_GE(ms, limit - 1);
        EXPECT_LT(ms, limit + 1500);
        EXPECT_EQ(p.port.LastReadCount, 0);
        EXPECT_EQ(p.port.bOpen, 1);  // a failed read does not reopen
    }
}

// Bytes that keep coming, each well within the 500 ms after the one before, do not stretch a
// read past its total limit: 10 bytes asked, one byte at 0, 400 and 800 ms, the read gives up
// at 500 + 50 * 10 = 1000 ms (the 500 ms after the last byte would be 1300 ms).
TEST(QSerialPortDriver, ATricklingPeerIsCutOffByTheTotalLimit) {
    PtyPort p;
    ASSERT_TRUE(p.peer.Ok());
    ASSERT_TRUE(p.port.Open(false)) << p.port.OpenReport;
    const auto t0 = Clock::now();
    std::thread trickle([&] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(400 * i));
            p.peer.Send({static_cast<std::uint8_t>(i + 1)});
        }
    });
    unsigned char in[10] = {};
    EXPECT_FALSE(p.port.Read(10, in));
    const long ms = Ms(Clock::now() - t0);
    trickle.join();
    EXPECT_EQ(p.port.LastReadCount, 3);
    EXPECT_EQ(in[2], 3);
    EXPECT_GE(ms, 999);
    EXPECT_LT(ms, 1250);
}

// On a slow line a reply's wire time can be longer than the read's total limit: the read still
// gives up at its limit, 500 + 50 * 10 = 1000 ms (10 characters at 50 bit/s take 2.4 s).
TEST(QSerialPortDriver, TheTotalLimitHoldsWhenTheReplyWouldTakeLongerOnTheWire) {
    PtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    LineConfig config;
    config.BaudRate = 50;
    QSerialPortDriver d;
    std::string error;
    ASSERT_TRUE(d.Open(peer.SlaveName(), config, error)) << error;
    std::uint8_t in[10];
    const auto t0 = Clock::now();
    EXPECT_EQ(d.Read(in, 10, 1000, 500), 0);
    const long ms = Ms(Clock::now() - t0);
    EXPECT_GE(ms, 999);
    EXPECT_LT(ms, 2000);
}

// A reply is read whole however the box paces it: at once, one character time apart from the
// start, after a turnaround longer than the reply, or half at once and the rest later.
TEST(QSerialPortDriver, AReplyIsReadWholeHoweverItIsPaced) {
    struct Case {
        const char* name;
        int atOnce;       // bytes sent when the read begins
        int restAfterMs;  // then the rest from this time on...
        double gapMs;     // ...this far apart
    };
    const Case cases[] = {
        {"at once", 10, 0, 0.0},
        {"paced from the start", 0, 0, 1.25},
        {"after a turnaround", 0, 40, 1.25},
        {"half, then the rest", 5, 30, 1.25},
        {"half, then the rest at once", 5, 30, 0.0},
    };
    PtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    QSerialPortDriver d;
    std::string error;
    ASSERT_TRUE(d.Open(peer.SlaveName(), LineConfig(), error)) << error;  // 1.25 ms a character
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            PtyPeer::Bytes reply;
            for (int i = 0; i < 10; ++i)
                reply.push_back(static_cast<std::uint8_t>(0x30 + i + round));
            const auto t0 = Clock::now();
            std::thread box([&] {
                peer.Send(PtyPeer::Bytes(reply.begin(), reply.begin() + c.atOnce));
                for (int i = c.atOnce; i < 10; ++i) {
                    const double at = c.restAfterMs + c.gapMs * (i - c.atOnce + 1);
                    std::this_thread::sleep_until(
                        t0 + std::chrono::microseconds(static_cast<long>(at * 1000)));
                    peer.Send({reply[static_cast<std::size_t>(i)]});
                }
            });
            std::uint8_t in[10] = {};
            EXPECT_EQ(d.Read(in, 10, 1000, 500), 10);
            box.join();
            EXPECT_EQ(PtyPeer::Bytes(in, in + 10), reply);
        }
    }
}

// A reply with a wrong header: the rest of its frame is drained over the line (a read of the
// reply's size again), so the next request gets its own reply; with nothing behind the header
// the drain waits its whole 500 + 50 * 10 ms.
TEST(QSerialPortDriver, AWrongHeaderIsDrainedOverTheLine) {
    using namespace FrameCodec;
    for (const bool tail : {true, false}) {
        SCOPED_TRACE(tail);
        PtyPort p;
        ASSERT_TRUE(p.peer.Ok());
        const std::uint8_t adc[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const Frame good = Build(Header(kReadAdc, 8), adc, 8);
        std::atomic<int> requests{0};
        p.peer.ServeFrames([&](const PtyPeer::Bytes&) {
            PtyPeer::Bytes reply(good.bytes, good.bytes + good.size);
            if (requests++ == 0) {
                reply[0] = 0x09;  // the wrong header, and the next frame behind it
                if (tail) reply.insert(reply.end(), good.bytes, good.bytes + good.size);
            }
            return reply;
        });
        Kr52hrd hrd(&p.port);
        AdcData data{};
        const auto t0 = Clock::now();
        EXPECT_EQ(hrd.ReadAdcData(data), 0);
        const long ms = Ms(Clock::now() - t0);
        EXPECT_EQ(hrd.LastError(), "wrong header 0x09 (expected 0x08)");
        if (tail) {
            EXPECT_LT(ms, 900);  // the drain ended with the tenth byte
        } else {
            EXPECT_GE(ms, 999);
            EXPECT_LT(ms, 2500);
        }
        EXPECT_EQ(hrd.ReadAdcData(data), 1) << hrd.LastError();
        EXPECT_EQ(requests, 2);
    }
}

TEST(QSerialPortDriver, AWriteThatCannotCompleteFailsAfter50Plus50NMsAndLeavesThePortStale) {
    PtyPort p;
    ASSERT_TRUE(p.peer.Ok());
    ASSERT_TRUE(p.port.Open(false)) << p.port.OpenReport;
    p.peer.Stop();  // nobody reads the line any more: after some kilobytes it is full
    const int n = 20;
    const long limit = 50 + 50 * n;
    unsigned char out[n] = {};
    long ms = -1;
    int written = 0;
    bool ok = true;
    // A write may still go through as the line fills (a pty frees room in steps); the first
    // one that cannot complete is the one timed.
    const auto start = Clock::now();
    for (; written < 200000 && Clock::now() - start < std::chrono::seconds(20); written += n) {
        const auto t0 = Clock::now();
        ok = p.port.Write(n, out);
        ms = Ms(Clock::now() - t0);
        if (!ok) break;
    }
    ASSERT_FALSE(ok) << "no write failed after " << written << " bytes to a line nobody reads";
    EXPECT_GE(ms, limit - 1);
    EXPECT_LT(ms, limit + 1500);
    EXPECT_EQ(p.port.bOpen, 0);
    EXPECT_TRUE(p.port.HandleHeld());  // Stale: the next transfer reopens
    // Once the far end reads again, the next write reopens the port and goes through.
    p.peer.ServeRaw([](const PtyPeer::Bytes&) { return PtyPeer::Bytes{}; });
    const unsigned char ping[1] = {0x5A};
    EXPECT_TRUE(p.port.Write(1, ping));
    EXPECT_EQ(p.port.bOpen, 1);
}

TEST(QSerialPortDriver, TheLineSettingsReachTheTerminalClientAfterClient) {
    PtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    using P = LineConfig::Parity;
    using S = LineConfig::StopBits;
    struct Case {
        P parity;
        S stop;
        bool check;
    };
    // Each client leaves the terminal as a killed one would (its settings, never restored).
    const Case cases[] = {
        {P::Even, S::Two, false}, {P::Even, S::Two, false}, {P::Odd, S::One, true},
        {P::Even, S::One, true},  {P::None, S::Two, true},  {P::None, S::One, false},
        {P::Odd, S::Two, false},  {P::Even, S::Two, true},  {P::Odd, S::Two, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parity " << int(c.parity) << " stop " << int(c.stop)
                                        << " check " << c.check);
        LineConfig config;
        config.parity = c.parity;
        config.stopBits = c.stop;
        config.ParityCheck = c.check;
        QSerialPortDriver d;
        std::string error;
        ASSERT_TRUE(d.Open(peer.SlaveName(), config, error)) << error;
        termios t{};
        ASSERT_EQ(tcgetattr(static_cast<int>(d.NativeHandle()), &t), 0);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop == S::Two);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.check && c.parity != P::None);
        EXPECT_EQ((t.c_cflag & (CRTSCTS)) != 0, false);
        EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) != 0, false);
        // A pty drops the parity flags, so parity is checked in what the driver applied.
        const tcflag_t applied = d.AppliedTermios().c_cflag;
        EXPECT_EQ((applied & PARENB) != 0, c.parity != P::None);
        EXPECT_EQ((applied & PARODD) != 0, c.parity == P::Odd);
        d.Close();
        const int fd = ::open(peer.SlaveName().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        tcsetattr(fd, TCSANOW, &t);
        ::close(fd);
    }
    // 1.5 stop bits: no Linux terminal can do them, and nothing else is put in their place.
    LineConfig config;
    config.stopBits = S::OneAndHalf;
    QSerialPortDriver d;
    std::string error;
    EXPECT_FALSE(d.Open(peer.SlaveName(), config, error));
    EXPECT_FALSE(d.IsOpen());
    EXPECT_NE(error.find("1.5 stop bits are not possible"), std::string::npos) << error;
}

TEST(QSerialPortDriver, ASecondOpenerIsRefusedWhateverNameItUses) {
    PtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    const std::string link = testing::TempDir() + "kr52-second-opener.link";
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(peer.SlaveName().c_str(), link.c_str()), 0);
    const std::string held = "in use by another program (process " + std::to_string(getpid()) + ")";
    {
        QSerialPortDriver first;
        std::string error;
        ASSERT_TRUE(first.Open(link, LineConfig(), error)) << error;
        for (const std::string& name : {peer.SlaveName(), link}) {
            QSerialPortDriver second;
            EXPECT_FALSE(second.Open(name, LineConfig(), error)) << name;
            EXPECT_EQ(error, held) << name;
        }
    }
    // A program that holds only the advisory lock on the device (no lock file) also keeps it.
    const int fd = ::open(peer.SlaveName().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QSerialPortDriver second;
    std::string error;
    EXPECT_FALSE(second.Open(link, LineConfig(), error));
    EXPECT_EQ(error, "in use by another program");
    ::close(fd);
    EXPECT_TRUE(second.Open(link, LineConfig(), error)) << error;
    second.Close();
    ::unlink(link.c_str());
}

TEST(QSerialPortDriver, AMissingDeviceSaysWhy) {
    MemoryProfileStore profile;
    RS232 port(profile, std::make_unique<QSerialPortDriver>());
    port.bSaveDisabled = true;
    port.PortDevice = "/dev/kr52-no-such-port";
    EXPECT_FALSE(port.Open(false));
    EXPECT_NE(port.OpenReport.find("/dev/kr52-no-such-port: "), std::string::npos)
        << port.OpenReport;
    EXPECT_NE(port.OpenReport.find("Error Init Com Port /dev/kr52-no-such-port"),
              std::string::npos);
    EXPECT_FALSE(port.HandleHeld());
}
