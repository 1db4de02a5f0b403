/*
 * Runs the device protocol over a real RS232 object whose driver is a fake, so the tests see the
 * exact bytes written, the read sizes asked for and the trace lines. A Link wires these together,
 * and a responder set on the fake driver answers each request, either with one canned reply or
 * through a simulated device that can spoil its answers. The tests cover the request bytes,
 * decoding, each way a reply can fail, stale bytes on the line, the EEPROM count limits and a port
 * that does not open.
 */
#include <gtest/gtest.h>

#include "device/FrameCodec.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "tests/support/CollectingTraceSink.h"
#include "tests/support/FakeKr7052.h"
#include "tests/support/FakeSerialDriver.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// The member order matters: destruction runs in reverse, so the protocol object goes before the
// port it points to, and the port before the profile and trace it was given.
struct Link {
    MemoryProfileStore profile;
    CollectingTraceSink trace;
    FakeSerialDriver* fake;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;

    Link() {
        auto drv = std::make_unique<FakeSerialDriver>();
        // The plain pointer is taken before the move, because drv is null afterwards. It owns
        // nothing and is for use only while the port lives.
        fake = drv.get();
        port = std::make_unique<RS232>(profile, std::move(drv), &trace);
        port->EnbMsg = 0;  // keep the open report out of the protocol's trace
        hrd = std::make_unique<Kr52hrd>(port.get(), &trace);
    }
    // One reply for the next request.
    void Reply(const Bytes& reply) {
        // The lambda keeps its own done flag, so the first request gets the reply and later ones
        // get no bytes. Calling Reply again installs a new responder with the flag cleared.
        fake->SetResponder([reply, done = false](const Bytes&) mutable {
            if (done) return Bytes{};
            done = true;
            return reply;
        });
    }
};

// Appends the byte that brings the low eight bits of the sum to 0xFF, so a test can spell out a
// reply without it: A0 alone would get 5F.
Bytes WithSum(Bytes b) {
    b.push_back(FrameCodec::Checksum(b.data(), static_cast<int>(b.size())));
    return b;
}

}  // namespace

TEST(Kr52hrd, RequestsAreTheDocumentedBytes) {
    Link l;
    FakeKr7052 dev;
    l.fake->SetResponder(dev.AsResponder());
    AdcData a;
    TemperatureData t;
    PowerData p;
    ASSERT_EQ(l.hrd->ReadAdcData(a), 1);
    ASSERT_EQ(l.hrd->ReadTemperatureData(t), 1);
    ASSERT_EQ(l.hrd->ReadPowerData(p), 1);
    PowerData w;
    // The same six bytes as in the codec test, so the frame must again end in 0xA7.
    const std::uint8_t img[6] = {10, 20, 30, 40, 50, 60};
    for (int i = 0; i < 6; ++i) w.SetByte(i, img[i]);
    ASSERT_EQ(l.hrd->WritePowerData(w), 1);
    ASSERT_EQ(l.hrd->WritePowerChanData(1, 100), 1);
    ASSERT_EQ(l.hrd->SetBeep(), 1);
    const std::uint8_t ee[2] = {50, 60};
    ASSERT_EQ(l.hrd->WriteEepromData(1, 2, ee), 1);

    // The low half of each header is the payload length. The EEPROM write has 4 there, two address
    // bytes and two data bytes, hence C4. Its bytes before the checksum add up to 0x133, and 0xFF
    // - 0x33 is CC.
    const std::vector<Bytes> expected = {
        {0x00, 0xFF},
        {0x10, 0xEF},
        {0x20, 0xDF},
        {0x86, 0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C, 0xA7},
        {0x92, 0x01, 0x64, 0x08},
        {0xA0, 0x5F},
        {0xC4, 0x01, 0x00, 0x32, 0x3C, 0xCC},
    };
    // The sizes must agree before the loop, which indexes Writes by the expected count.
    ASSERT_EQ(l.fake->Writes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(l.fake->Writes[i].bytes, expected[i]);
    // Reply lengths asked of the port: 10, 10, 8, then 2 for every write command.
    const int sizes[] = {10, 10, 8, 2, 2, 2, 2};
    ASSERT_EQ(l.fake->Reads.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(l.fake->Reads[i].count, sizes[i]) << i;
    EXPECT_TRUE(l.trace.lines.empty());
}

TEST(Kr52hrd, AcceptedRepliesAreDecodedLowByteFirst) {
    Link l;
    // The pairs are 34 12 for 0x1234 and 01 80 for 0x8001. The last one shows that ADC values stay
    // unsigned, while the same high byte in a temperature below gives a negative number.
    l.Reply(WithSum({0x08, 0x34, 0x12, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x80}));
    AdcData a;
    ASSERT_EQ(l.hrd->ReadAdcData(a), 1);
    EXPECT_EQ(a.Adc[0], 0x1234);
    EXPECT_EQ(a.Adc[1], 0xFFFF);
    EXPECT_EQ(a.Adc[2], 0);
    EXPECT_EQ(a.Adc[3], 0x8001);

    l.Reply(WithSum({0x18, 0xF0, 0xFF, 0x90, 0x01, 0x00, 0x00, 0x00, 0x80}));
    TemperatureData t;
    ASSERT_EQ(l.hrd->ReadTemperatureData(t), 1);
    EXPECT_EQ(t.Temp[0], -16);  // -1 degree
    EXPECT_EQ(t.Temp[1], 400);  // 25 degrees
    EXPECT_EQ(t.Temp[3], -32768);

    l.Reply(WithSum({0x26, 1, 2, 3, 4, 5, 6}));
    PowerData p;
    ASSERT_EQ(l.hrd->ReadPowerData(p), 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.Byte(i), i + 1);
    EXPECT_TRUE(l.hrd->LastError().empty());
}

// Every operation against each failure: the exact trace line, 0, the record untouched.
TEST(Kr52hrd, FailuresTraceTheirLineAndLeaveTheRecord) {
    // writeName is the name used in the write-failure line, which differs from name for two of the
    // power writes; null means that the operation traces nothing at all. header is the expected
    // value as the trace prints it, and drain is the size of the read that follows a wrong header,
    // which need not equal replySize: ReadPowerData has 8 and 6.
    struct Op {
        const char* name;
        const char* writeName;
        const char* header;
        int replySize;
        int drain;
        std::function<int(Kr52hrd&)> run;
    };
    // The lambdas in ops capture these records by reference, so the same objects serve all
    // operations and must outlive the list.
    AdcData a;
    a.Adc[0] = 777;
    TemperatureData t;
    t.Temp[0] = 555;
    PowerData p;
    p.Power[0] = 33;
    const std::uint8_t ee[1] = {1};
    const std::vector<Op> ops = {
        {"ReadAdcData", "ReadAdcData", "0x08", 10, 10,
         [&](Kr52hrd& h) { return h.ReadAdcData(a); }},
        {"ReadTemperatureData", "ReadTemperatureData", "0x18", 10, 10,
         [&](Kr52hrd& h) { return h.ReadTemperatureData(t); }},
        {"ReadPowerData", "ReadPowerData", "0x26", 8, 6,
         [&](Kr52hrd& h) { return h.ReadPowerData(p); }},
        {"WritePowerData", "WritePowData", "0", 2, 6,
         [&](Kr52hrd& h) { return h.WritePowerData(p); }},
        {"WritePowerChanData", "WritePowChanData", "0", 2, 4,
         [&](Kr52hrd& h) { return h.WritePowerChanData(0, 0); }},
        {"SetBeep", "SetBeep", "0", 2, 2, [&](Kr52hrd& h) { return h.SetBeep(); }},
        {"WriteEepromData", nullptr, nullptr, 2, 2,
         [&](Kr52hrd& h) { return h.WriteEepromData(5, 1, ee); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        const std::string pre = std::string("Kr52hrd::") + op.name + ":";
        // Gives the one trace line expected for a failed reply, or an empty list for an operation
        // that traces nothing.
        auto line = [&](const std::string& what) {
            return op.writeName ? std::vector<std::string>{pre + what + "\n"}
                                : std::vector<std::string>{};
        };
        {  // write failed
            Link l;
            // Opened beforehand so that the failure falls on the write itself; a port that cannot
            // be opened gives another reason in LastError.
            ASSERT_EQ(l.port->Open(false), true);
            l.fake->iFailWrites = 1;
            EXPECT_EQ(op.run(*l.hrd), 0);
            EXPECT_EQ(l.trace.lines,
                      op.writeName ? std::vector<std::string>{std::string("Kr52hrd::") +
                                                              op.writeName + ":Error RS Write\n"}
                                   : std::vector<std::string>{});
            // After a failed write no reply is waited for.
            EXPECT_TRUE(l.fake->Reads.empty());
            EXPECT_EQ(l.hrd->LastError(), "write failed");
        }
        {  // no reply
            // No responder is set on this Link, so the request goes out and nothing comes back.
            Link l;
            EXPECT_EQ(op.run(*l.hrd), 0);
            EXPECT_EQ(l.trace.lines, line("Error RS Read"));
            EXPECT_EQ(l.hrd->LastError(), "no reply");
        }
        {  // the right reply, as the spoiled ones below start from
            Link l;
            FakeKr7052 d;
            l.fake->SetResponder(d.AsResponder());
            ASSERT_EQ(op.run(*l.hrd), 1);
            EXPECT_TRUE(l.trace.lines.empty());
            // A successful read has overwritten its record, so the marks are put back before the
            // failing cases that follow.
            a.Adc[0] = 777;
            t.Temp[0] = 555;
            p.Power[0] = 33;
        }
        {  // short reply
            Link l;
            FakeKr7052 d;
            d.fault = FaultKind::Short;
            l.fake->SetResponder(d.AsResponder());
            EXPECT_EQ(op.run(*l.hrd), 0);
            EXPECT_EQ(l.trace.lines, line("Error RS Read"));
            // The simulated device drops one byte, so a ten-byte reply reads as "9 of 10 bytes".
            EXPECT_EQ(l.hrd->LastError(), "short reply (" + std::to_string(op.replySize - 1) +
                                              " of " + std::to_string(op.replySize) + " bytes)");
        }
        {  // wrong header, checksum matching: one drain read of the documented size
            Link l;
            FakeKr7052 d;
            d.fault = FaultKind::BadHeader;
            l.fake->SetResponder(d.AsResponder());
            EXPECT_EQ(op.run(*l.hrd), 0);
            EXPECT_EQ(l.trace.lines,
                      line(std::string("PacketHeader!=") + (op.header ? op.header : "")));
            // The first read takes the reply and the second is the drain.
            ASSERT_EQ(l.fake->Reads.size(), 2u);
            EXPECT_EQ(l.fake->Reads[1].count, op.drain);
            // rfind with position 0 tests only the start of the text, since the header values
            // after it differ from one operation to the next.
            EXPECT_EQ(l.hrd->LastError().rfind("wrong header", 0), 0u);
        }
        {  // bad checksum: sum 0xFE
            Link l;
            FakeKr7052 d;
            d.fault = FaultKind::BadSum;
            l.fake->SetResponder(d.AsResponder());
            EXPECT_EQ(op.run(*l.hrd), 0);
            EXPECT_EQ(l.trace.lines, line("Error CRS"));
            // Only a wrong header leads to a drain; a bad checksum ends after the one read.
            EXPECT_EQ(l.fake->Reads.size(), 1u);
            EXPECT_EQ(l.hrd->LastError(), "bad checksum (bytes add up to 0xFE)");
        }
    }
    EXPECT_EQ(a.Adc[0], 777);
    EXPECT_EQ(t.Temp[0], 555);
    EXPECT_EQ(p.Power[0], 33);
}

TEST(Kr52hrd, WrongHeaderDrainsEvenWhenTheChecksumMatches) {
    Link l;
    // Ten bytes adding up to 0xFF but starting 0x09, then ten more that the drain takes away.
    Bytes r = WithSum({0x09, 1, 2, 3, 4, 5, 6, 7, 8});
    // These stand for whatever else is on the line. The first read takes the ten-byte frame and
    // the drain takes exactly these, so nothing is left pending.
    for (int i = 0; i < 10; ++i) r.push_back(0x55);
    l.Reply(r);
    AdcData a;
    a.Adc[0] = 42;
    EXPECT_EQ(l.hrd->ReadAdcData(a), 0);
    ASSERT_EQ(l.fake->Reads.size(), 2u);
    EXPECT_EQ(l.fake->Reads[0].count, 10);
    EXPECT_EQ(l.fake->Reads[1].count, 10);
    EXPECT_EQ(l.fake->Pending(), 0u);
    EXPECT_EQ(a.Adc[0], 42);
    EXPECT_EQ(l.trace.lines, std::vector<std::string>{"Kr52hrd::ReadAdcData:PacketHeader!=0x08\n"});
    EXPECT_EQ(l.hrd->LastError(), "wrong header 0x09 (expected 0x08)");
}

// A reply that came after its read had given up lies on the line when the next request goes
// out: a whole frame of the right header and checksum, from another moment. It is discarded
// before the request is sent, so each read gets the box's present answer; the request's bytes
// are the same as ever.
TEST(Kr52hrd, ALateReplyOnTheLineIsNeverTakenForTheAnswer) {
    FakeKr7052 dev;
    // A temperature unit is a sixteenth of a degree, so 20 * 16 is 20 degrees.
    dev.Temp = TemperatureData{{20 * 16, 21 * 16, 22 * 16, 23 * 16}};
    dev.Adc = AdcData{{1, 2, 3, 4}};
    dev.Power = PowerData{{60, 100, 0, 0}, 50, 60};
    const struct {
        const char* op;
        Bytes stale;
        Bytes request;
    } cases[] = {
        // 432.06, 583.62, -382.50 degrees: the readings of a misaligned frame
        {"temperature", WithSum({0x18, 0x01, 0x1B, 0x7A, 0x24, 0x18, 0xE8, 0, 0}), {0x10, 0xEF}},
        {"adc", WithSum({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), {0x00, 0xFF}},
        {"power", WithSum({0x26, 0, 0, 0, 0, 0, 0}), {0x20, 0xDF}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.op);
        // A fresh Link for each case starts the discard and write counters anew, so Discarded can
        // be compared directly with the length of the stale frame.
        Link l;
        l.fake->SetResponder(dev.AsResponder());
        PowerData p;
        ASSERT_EQ(l.hrd->ReadPowerData(p), 1);  // the port is open
        // Put on the line without any request, as a late reply would be. Header and checksum are
        // right, so the reply check alone could not tell it from the real answer.
        l.fake->QueueReceive(k.stale);
        const std::size_t writes = l.fake->Writes.size();
        const std::string op = k.op;
        if (op == "temperature") {
            TemperatureData t;
            ASSERT_EQ(l.hrd->ReadTemperatureData(t), 1);
            EXPECT_EQ(t.Temp[0], 20 * 16);
            EXPECT_EQ(t.Temp[2], 22 * 16);
        } else if (op == "adc") {
            AdcData a;
            ASSERT_EQ(l.hrd->ReadAdcData(a), 1);
            EXPECT_EQ(a.Adc[2], 3);
        } else {
            PowerData q;
            ASSERT_EQ(l.hrd->ReadPowerData(q), 1);
            EXPECT_EQ(q.Power[0], 60);
        }
        EXPECT_EQ(l.fake->Discarded, k.stale.size());
        EXPECT_EQ(l.fake->Pending(), 0u);
        // Exactly one more write shows that the answer came from a single request, with no retry
        // behind it.
        ASSERT_EQ(l.fake->Writes.size(), writes + 1);
        EXPECT_EQ(l.fake->Writes.back().bytes, k.request);
        EXPECT_TRUE(l.trace.lines.empty());
    }
}

// The count is checked before the port is touched, so a refused call neither opens it nor writes
// or traces anything.
TEST(Kr52hrd, EepromCountOutsideRangeTouchesNothing) {
    Link l;
    const std::uint8_t data[16] = {};
    EXPECT_EQ(l.hrd->WriteEepromData(1, 14, data), 0);
    EXPECT_EQ(l.hrd->WriteEepromData(1, -1, data), 0);
    EXPECT_EQ(l.fake->OpenCount, 0);
    EXPECT_TRUE(l.fake->Writes.empty());
    EXPECT_TRUE(l.trace.lines.empty());
    // count 13 is the largest payload that fits: header 0xCF
    FakeKr7052 dev;
    l.fake->SetResponder(dev.AsResponder());
    EXPECT_EQ(l.hrd->WriteEepromData(0x1234, 13, data), 1);
    ASSERT_EQ(l.fake->Writes.size(), 1u);
    // One header, two address bytes, 13 data bytes and the checksum make 17. The address 0x1234
    // goes low byte first.
    EXPECT_EQ(l.fake->Writes[0].bytes.size(), 17u);
    EXPECT_EQ(l.fake->Writes[0].bytes[0], 0xCF);
    EXPECT_EQ(l.fake->Writes[0].bytes[1], 0x34);
    EXPECT_EQ(l.fake->Writes[0].bytes[2], 0x12);
}

// The first request opens the port. When that fails, the trace shows the same line as for a failed
// write, and only LastError tells the two apart by naming the port and the driver's reason.
TEST(Kr52hrd, OpenFailureIsTheReason) {
    Link l;
    l.fake->bFailOpen = true;
    l.fake->OpenError = "Permission denied";
    PowerData p;
    EXPECT_EQ(l.hrd->ReadPowerData(p), 0);
    EXPECT_EQ(l.trace.lines, std::vector<std::string>{"Kr52hrd::ReadPowerData:Error RS Write\n"});
    EXPECT_EQ(l.hrd->LastError(), "cannot open port COM1 (/dev/ttyS0: Permission denied)");
}
