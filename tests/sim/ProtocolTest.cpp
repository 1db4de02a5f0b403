// The simulated box's side of the protocol, byte for byte, and every fault mode as the line
// shows it, through the in-process driver on a virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "sim/SimSerialDriver.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::unique_ptr<SimSerialDriver> MakeDriver(SimConfig c = SimConfig()) {
    c.iBaud = 0;
    c.dStepS = 1.1;
    std::string error;
    auto d = SimSerialDriver::Create(c, error, /*virtualClock=*/true);
    EXPECT_TRUE(d) << error;
    std::string why;
    d->Open("sim", LineConfig(), why);
    return d;
}

// One request and a read under the time-outs RS232 uses (500 + 50 per byte, 500 between bytes).
Bytes Transact(SimSerialDriver& d, const Bytes& request, int replyLength) {
    EXPECT_EQ(d.Write(request.data(), int(request.size()), 500), int(request.size()));
    Bytes reply(replyLength);
    const int n = d.Read(reply.data(), replyLength, 500 + 50 * replyLength, 500);
    reply.resize(n < 0 ? 0 : n);
    return reply;
}

int Sum(const Bytes& b) {
    int s = 0;
    for (auto v : b) s += v;
    return s & 0xFF;
}

TEST(SimProtocol, RepliesByteExactAndKeepsTheBoxState) {
    auto d = MakeDriver();
    Kr52Responder& box = d->Device().Responder();
    struct Case {
        Bytes request;
        Bytes reply;
    } cases[] = {
        {{0x86, 0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C, 0xA7}, {0x80, 0x7F}},
        {{0x20, 0xDF}, {0x26, 0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C, 0x07}},
        {{0x92, 0x01, 0x64, 0x08}, {0x90, 0x6F}},
        {{0xA0, 0x5F}, {0xA0, 0x5F}},
        {{0xC4, 0x01, 0x00, 0x32, 0x3C, 0xCC}, {0xC0, 0x3F}},
        {{0x92, 0x00, 0xC8, 0xA5}, {0x90, 0x6F}},  // 200 %: kept as sent
        {{0x20, 0xDF}, {0x26, 0xC8, 0x64, 0x1E, 0x28, 0x32, 0x3C, 0xF9}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Transact(*d, c.request, int(c.reply.size())), c.reply)
            << "request 0x" << std::hex << int(c.request[0]);
    EXPECT_EQ(box.iBeeps, 1);
    EXPECT_EQ(box.eeprom[1], 0x32);
    EXPECT_EQ(box.eeprom[2], 0x3C);
    EXPECT_EQ(box.power.Power[0], 200);
}

TEST(SimProtocol, ReadsCarryTheSensorsLowByteFirst) {
    SimConfig c;
    c.start = SimStart::Reflux;
    auto d = MakeDriver(c);
    const Bytes adc = Transact(*d, {0x00, 0xFF}, 10);
    ASSERT_EQ(adc.size(), 10u);
    EXPECT_EQ(adc[0], 0x08);
    EXPECT_EQ(Sum(adc), 0xFF);
    const int pressureWord = adc[1 + 4] | (adc[2 + 4] << 8);  // ADC 2
    EXPECT_NEAR(pressureWord / 32.0, d->Device().Model().State().dPressureMm, 4.0);

    const Bytes t = Transact(*d, {0x10, 0xEF}, 10);
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t[0], 0x18);
    EXPECT_EQ(Sum(t), 0xFF);
    auto degrees = [&](int i) { return std::int16_t(t[1 + 2 * i] | (t[2 + 2 * i] << 8)) / 16.0; };
    const ColumnState& s = d->Device().Model().State();
    // Within the thermometers' noise (0.04 degC sd in the vapour, 0.1 and a wander in the tank).
    EXPECT_NEAR(degrees(0), s.dTopC, 0.25);       // dephlegmator
    EXPECT_NEAR(degrees(1), s.dColumnC, 0.25);    // column
    EXPECT_NEAR(degrees(2), s.dTankProbeC, 0.6);  // tank
    EXPECT_NEAR(degrees(3), 20.0, 0.25);          // unassigned: the room
    // The reflux start set the heater channel, which drives the model.
    EXPECT_EQ(d->Device().Responder().power.Power[0], 70);
}

TEST(SimProtocol, BadRequestsGetNoReplyAndTheNextFrameIsAnswered) {
    const Bytes bad[] = {
        {0x20, 0xDE},                    // bad checksum
        {0x30, 0xCF},                    // unknown command
        {0x21, 0x00, 0xDE},              // ReadPowerData with a payload
        {0x8F, 0x0A, 0x14, 0x1E, 0x28},  // claims 15 bytes, sends 3
        {0x91, 0x01, 0x64, 0x09},        // WritePowerChanData one byte short in the header
    };
    for (const Bytes& request : bad) {
        auto d = MakeDriver();
        const double before = d->NowMs();
        EXPECT_TRUE(Transact(*d, request, 2).empty()) << std::hex << int(request[0]);
        EXPECT_GE(d->NowMs() - before, 600.0);  // the read waited out its time-out
        EXPECT_EQ(Transact(*d, {0xA0, 0x5F}, 2), (Bytes{0xA0, 0x5F}))
            << std::hex << int(request[0]);
    }
}

TEST(SimProtocol, LinePacingAtTwelveBitsAByte) {
    SimConfig c;
    c.iBaud = 9600;
    SimDevice dev;
    std::string error;
    ASSERT_TRUE(dev.Configure(c, error));
    const std::uint8_t req[] = {0x00, 0xFF};
    dev.Receive(req, 2, 0.0);
    // 2 request bytes in, then the first of 10 reply bytes: 3 byte times of 1.25 ms.
    EXPECT_NEAR(dev.NextByteMs(), 3 * 1.25, 1e-9);
    std::uint8_t b;
    int n = 0;
    while (dev.PopByte(15.0, b)) ++n;
    EXPECT_EQ(n, 10);  // the last byte is on the line after 12 byte times = 15 ms
}

TEST(SimProtocol, LoopbackEchoesEveryByte) {
    SimConfig c;
    c.bLoopback = true;
    auto d = MakeDriver(c);
    const Bytes junk = {0x55, 0x00, 0xFF, 0x20, 0xDF};
    EXPECT_EQ(Transact(*d, junk, 5), junk);
}

struct FaultCase {
    const char* faults;
    // What the request 0x20 0xDF (ReadPowerData, 8-byte reply) gets.
    bool (*check)(const Bytes& reply);
    const char* what;
};

TEST(SimFaults, EachKindGivesItsLineFailure) {
    const FaultCase cases[] = {
        {"noreply", [](const Bytes& r) { return r.empty(); }, "nothing"},
        {"late", [](const Bytes& r) { return r.empty(); }, "nothing within the time-out"},
        {"badheader",
         [](const Bytes& r) { return r.size() == 8 && r[0] != 0x26 && Sum(r) == 0xFF; },
         "a whole frame with another header"},
        {"badsum", [](const Bytes& r) { return r.size() == 8 && r[0] == 0x26 && Sum(r) != 0xFF; },
         "the right header, a wrong sum"},
        {"short", [](const Bytes& r) { return !r.empty() && r.size() < 8 && r[0] == 0x26; },
         "a truncated frame"},
        {"garbage", [](const Bytes& r) { return r.size() == 8 && r[0] != 0x26; },
         "bytes before the frame"},
        {"unplug:3", [](const Bytes& r) { return r.empty(); }, "nothing"},
    };
    for (const FaultCase& fc : cases) {
        SimConfig c;
        c.faults = std::string(fc.faults) + "@2-2";
        auto d = MakeDriver(c);
        EXPECT_EQ(Transact(*d, {0x20, 0xDF}, 8).size(), 8u) << fc.faults;
        EXPECT_TRUE(fc.check(Transact(*d, {0x20, 0xDF}, 8))) << fc.faults << ": " << fc.what;
    }
}

TEST(SimFaults, LateReplyArrivesInTheNextTransaction) {
    SimConfig c;
    c.faults = "late@1";
    auto d = MakeDriver(c);
    EXPECT_TRUE(Transact(*d, {0x00, 0xFF}, 10).empty());
    const Bytes next = Transact(*d, {0x10, 0xEF}, 10);  // the stale ADC reply comes first
    ASSERT_EQ(next.size(), 10u);
    EXPECT_EQ(next[0], 0x08);
}

TEST(SimFaults, UnplugDiscardsInputForItsTimeThenAnswersAgain) {
    SimConfig c;
    c.faults = "unplug:3@1";
    auto d = MakeDriver(c);
    EXPECT_TRUE(Transact(*d, {0xA0, 0x5F}, 2).empty());  // 0.6 s
    EXPECT_TRUE(Transact(*d, {0xA0, 0x5F}, 2).empty());  // 1.2 s
    EXPECT_TRUE(Transact(*d, {0xA0, 0x5F}, 2).empty());  // 1.8 s
    EXPECT_TRUE(Transact(*d, {0xA0, 0x5F}, 2).empty());  // 2.4 s
    EXPECT_TRUE(Transact(*d, {0xA0, 0x5F}, 2).empty());  // 3.0 s
    EXPECT_EQ(Transact(*d, {0xA0, 0x5F}, 2), (Bytes{0xA0, 0x5F}));
    EXPECT_EQ(d->Device().Responder().iBeeps, 1);  // nothing heard while unplugged
}

// A box that answers a channel's power write but does not carry it out: the reply is the usual
// one and the channel keeps its power; another channel, the block write and the reads are
// untouched, and a later rule still hits the requests the noswitch rule does not.
TEST(SimFaults, NoSwitchAnswersAChannelWriteButKeepsItsPower) {
    SimConfig c;
    c.faults = "noswitch:0,noreply@4";
    auto d = MakeDriver(c);
    const PowerData& power = d->Device().Responder().power;
    EXPECT_EQ(Transact(*d, {0x92, 0x00, 0x64, 0x09}, 2), (Bytes{0x90, 0x6F}));
    EXPECT_EQ(power.Power[0], 0);
    EXPECT_EQ(Transact(*d, {0x92, 0x01, 0x64, 0x08}, 2), (Bytes{0x90, 0x6F}));
    EXPECT_EQ(power.Power[1], 100);
    EXPECT_EQ(Transact(*d, {0x20, 0xDF}, 8).size(), 8u);
    EXPECT_TRUE(Transact(*d, {0x20, 0xDF}, 8).empty());  // request 4
    EXPECT_EQ(Transact(*d, {0x86, 0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C, 0xA7}, 2),
              (Bytes{0x80, 0x7F}));
    EXPECT_EQ(power.Power[0], 0x0A);
}

TEST(SimFaults, ScheduleAndProbabilityAreSeedDetermined) {
    auto pattern = [](const std::string& faults, std::uint32_t seed) {
        SimConfig c;
        c.faults = faults;
        c.iSeed = seed;
        auto d = MakeDriver(c);
        std::string p;
        for (int i = 0; i < 40; ++i) p += Transact(*d, {0xA0, 0x5F}, 2).empty() ? 'x' : '.';
        return p;
    };
    EXPECT_EQ(pattern("noreply@5-7", 1).substr(0, 9), "....xxx..");
    EXPECT_EQ(pattern("noreply@p=0", 1), std::string(40, '.'));
    EXPECT_EQ(pattern("noreply@p=1", 1), std::string(40, 'x'));
    const std::string a = pattern("noreply@p=0.3", 7);
    EXPECT_EQ(a, pattern("noreply@p=0.3", 7));
    EXPECT_NE(a.find('x'), std::string::npos);
    EXPECT_NE(a.find('.'), std::string::npos);
}

TEST(SimFaults, GrammarRejectsWhatItDoesNotKnow) {
    FaultPlan plan;
    std::string error;
    for (const char* good : {"", "noreply", "late@p=0.05", "badsum@5-7,short@p=1", "unplug:2.5@3",
                             "garbage@9", "noswitch", "noswitch:5@3-4"})
        EXPECT_TRUE(plan.Parse(good, error)) << good << ": " << error;
    for (const char* bad : {"nope", "late@p=2", "short@7-5", "badsum@0-2", "noreply:3", "unplug:-1",
                            "late@x", "noreply,", "badsum@p=", "noswitch:6", "noswitch:x"})
        EXPECT_FALSE(plan.Parse(bad, error)) << bad;
}

}  // namespace
