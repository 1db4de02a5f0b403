/*
 * Checks the serial port class on an in-memory profile and a fake driver: how stored settings load
 * and save, how they become a line configuration, what an open reports, and when a transfer opens,
 * keeps or replaces the handle. The loopback run over such a port is covered too. A typical case
 * fills the profile of a Port, calls Make, then compares the port's public fields with what the
 * fake driver recorded. The order matters, because the RS232 constructor already reads the profile
 * and its destructor may write to it.
 */
#include <gtest/gtest.h>

#include "device/Loopback.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "tests/support/CollectingTraceSink.h"
#include "tests/support/FakeSerialDriver.h"

namespace {

// The member order matters: port is declared last, so it is destroyed first, while the profile it
// saves into and the trace it points to still exist.
struct Port {
    MemoryProfileStore profile;
    CollectingTraceSink trace;
    // Not owned. The driver belongs to the RS232 object, so this pointer dangles after
    // port.reset() until the next Make.
    FakeSerialDriver* fake = nullptr;
    std::unique_ptr<RS232> port;

    // The raw pointer is taken before the move, as drv is empty afterwards. Call Set first for
    // keys that the constructor should find.
    void Make() {
        auto drv = std::make_unique<FakeSerialDriver>();
        fake = drv.get();
        port = std::make_unique<RS232>(profile, std::move(drv), &trace);
    }
    void Set(const char* key, const std::string& v) { profile.values[{"RS-232", key}] = v; }
    std::string Get(const char* key) { return profile.GetProfileString("RS-232", key, "<none>"); }
};

}  // namespace

TEST(RS232, DefaultsAndMissingKeys) {
    for (const char* stored : {"", "-1", "abc"}) {
        SCOPED_TRACE(stored);
        Port p;
        // The empty string stores nothing, so that pass covers absent keys; the other two store a
        // value that every key must refuse.
        if (*stored)
            for (const char* k : {"ComPortNumber", "BaudRate", "bParityCheck", "ParityType",
                                  "NumStopBits", "EnbMsg"})
                p.Set(k, stored);
        p.Make();
        // The constructor has loaded once already. This second load is made for its result: false,
        // because no key gave a usable value.
        EXPECT_FALSE(p.port->LoadSettings());
        EXPECT_EQ(p.port->ComPortNumber, 1);
        EXPECT_EQ(p.port->BaudRate, 9600);
        EXPECT_EQ(p.port->bParityCheck, 0);
        EXPECT_EQ(p.port->ParityType, 0);
        EXPECT_EQ(p.port->NumStopBits, 2);
        EXPECT_EQ(p.port->EnbMsg, 1);
        // Port numbers count from 1 and the device names from 0, so number 1 is ttyS0.
        EXPECT_EQ(p.port->DevicePath(), "/dev/ttyS0");
        // Construction touches no port.
        EXPECT_EQ(p.fake->OpenCount, 0);
        EXPECT_EQ(p.port->bOpen, 0);
    }
}

TEST(RS232, APortNumberNoDialogCanGiveCountsAsMissing) {
    struct Case {
        const char* stored;
        int number;
        bool complete;
    };
    // 1 and 256 are the ends of the accepted range, 0 and 257 the nearest values outside it. A
    // refused number becomes the default 1 and makes the load incomplete.
    const Case cases[] = {
        {"1", 1, true},   {"256", 256, true},        {"0", 1, false},          {"257", 1, false},
        {"-2", 1, false}, {"-2147483648", 1, false}, {"2147483647", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Port p;
        // "0" is accepted for these keys, so ComPortNumber alone decides whether the load is
        // complete.
        for (const char* k : {"BaudRate", "bParityCheck", "ParityType", "NumStopBits", "EnbMsg"})
            p.Set(k, "0");
        p.Set("ComPortNumber", c.stored);
        p.Make();
        EXPECT_EQ(p.port->LoadSettings(), c.complete);
        EXPECT_EQ(p.port->ComPortNumber, c.number);
        EXPECT_EQ(p.port->DevicePath(), "/dev/ttyS" + std::to_string(c.number - 1));
    }
}

TEST(RS232, AFailedOpenNamesThePortAsTheUserGaveIt) {
    struct Case {
        std::string portDevice, report, failure;
    };
    // Without a device path the failure leads with COM3 and adds the path in brackets. With one,
    // the path is itself the name and is not repeated.
    const Case cases[] = {
        {"", "/dev/ttyS2: Permission denied\nError Init Com Port COM3",
         "cannot open port COM3 (/dev/ttyS2: Permission denied)"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0: Permission denied\nError Init Com Port /dev/ttyUSB0",
         "cannot open port /dev/ttyUSB0: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portDevice);
        Port p;
        p.Make();
        p.port->ComPortNumber = 3;
        p.port->PortDevice = c.portDevice;
        p.fake->bFailOpen = true;
        p.fake->OpenError = "Permission denied";
        EXPECT_FALSE(p.port->Open(false));
        EXPECT_EQ(p.port->OpenReport,
                  "RS232:Error:Error opening Com Port File hCom=ffffffff\n" + c.report);
        EXPECT_EQ(p.port->OpenFailure(), c.failure);
        // PortName follows ComPortNumber even when PortDevice decides what is opened.
        EXPECT_EQ(p.port->PortName, "COM3");
    }
}

TEST(RS232, SettingsRoundTripThroughTheProfile) {
    Port p;
    p.Set("ComPortNumber", "10");
    p.Set("BaudRate", "19200");
    p.Set("bParityCheck", "1");
    p.Set("ParityType", "7");  // no range check on loading
    p.Set("NumStopBits", "0");
    p.Set("EnbMsg", "0");
    p.Make();
    EXPECT_TRUE(p.port->LoadSettings());
    EXPECT_EQ(p.port->ParityType, 7);
    // Changed after loading, so the check below shows that the save takes the current field and
    // not the text that was read.
    p.port->BaudRate = 4800;
    p.port.reset();  // the destructor saves
    EXPECT_EQ(p.Get("BaudRate"), "4800");
    EXPECT_EQ(p.Get("ComPortNumber"), "10");
    EXPECT_EQ(p.Get("ParityType"), "7");
    EXPECT_EQ(p.Get("PortDevice"), "");
}

TEST(RS232, PortDeviceTransientAndSaveDisabled) {
    Port p;
    p.Set("PortDevice", "/dev/ttyUSB0");
    p.Make();
    EXPECT_EQ(p.port->DevicePath(), "/dev/ttyUSB0");
    p.port->PortDevice = "/dev/pts/9";
    // A transient device serves this run only: the save succeeds but leaves the stored path alone.
    p.port->bPortDeviceTransient = true;
    EXPECT_TRUE(p.port->SaveSettings());
    EXPECT_EQ(p.Get("PortDevice"), "/dev/ttyUSB0");

    // With the store emptied, a single write by the destructor would show up as an entry.
    p.profile.values.clear();
    p.port->bSaveDisabled = true;
    p.port.reset();
    EXPECT_TRUE(p.profile.values.empty());

    p.profile.bFailWrites = true;
    // The first port is gone, so a new one is made, with saving enabled again; now the store
    // itself refuses the write.
    p.Make();
    EXPECT_FALSE(p.port->SaveSettings());
}

TEST(RS232, ConfigurationMapping) {
    struct Case {
        int parityCheck, parityType, stopBits;
        bool check;
        LineConfig::Parity parity;
        LineConfig::StopBits stop;
    };
    using P = LineConfig::Parity;
    using S = LineConfig::StopBits;
    // Parity 0, 1, 2 means even, odd, none, and stop bits 0, 1, 2 means one, one and a half, two;
    // other values fall back to none and two. The parity check follows the lowest bit and not any
    // non-zero value: 3 turns it on, 2 does not.
    const Case cases[] = {
        {0, 0, 2, false, P::Even, S::Two},       {1, 1, 0, true, P::Odd, S::One},
        {3, 2, 1, true, P::None, S::OneAndHalf}, {2, 5, 7, false, P::None, S::Two},
        {0, -1, -1, false, P::None, S::Two},
    };
    for (const Case& c : cases) {
        Port p;
        p.Make();
        p.port->bParityCheck = c.parityCheck;
        p.port->ParityType = c.parityType;
        p.port->NumStopBits = c.stopBits;
        p.port->BaudRate = 2400;
        ASSERT_TRUE(p.port->Open(false));
        EXPECT_EQ(p.fake->LastConfig.ParityCheck, c.check) << c.parityCheck;
        EXPECT_EQ(p.fake->LastConfig.parity, c.parity) << c.parityType;
        EXPECT_EQ(p.fake->LastConfig.stopBits, c.stop) << c.stopBits;
        EXPECT_EQ(p.fake->LastConfig.BaudRate, 2400);
        EXPECT_EQ(p.fake->LastConfig.DataBits, 8);
    }
}

TEST(RS232, OpenReportAndNaming) {
    Port p;
    p.Make();
    p.port->ComPortNumber = 10;
    ASSERT_TRUE(p.port->Open(false));
    EXPECT_EQ(p.port->PortName, "COM10");
    EXPECT_EQ(p.fake->LastDevice, "/dev/ttyS9");
    // ParityType 0 is even parity, which the DCB numbers as 2, hence Parity=2 from the defaults.
    EXPECT_EQ(p.port->OpenReport,
              "Success opening port hCom=101\nGetComState=Success\n"
              "First DCB: BaudRate=9600 ByteSize=8 Parity=2 StopBits=2\nSetComState=Success\n"
              "Second DCB: BaudRate=9600 ByteSize=8 Parity=2 StopBits=2\nSuccess Init RS232");
    // EnbMsg on: the report goes to the trace.
    EXPECT_EQ(p.trace.lines, std::vector<std::string>{"RS232::Open:" + p.port->OpenReport + "\n"});

    p.fake->bFailOpen = true;
    p.fake->OpenError = "Permission denied";
    EXPECT_FALSE(p.port->Open(false));
    EXPECT_EQ(p.port->OpenReport,
              "RS232:Error:Error opening Com Port File hCom=ffffffff\n/dev/ttyS9: Permission "
              "denied\nError Init Com Port COM10");
    // A failed open leaves no handle behind, unlike a failed write, which keeps the old one until
    // the next transfer.
    EXPECT_FALSE(p.port->HandleHeld());
    EXPECT_EQ(p.port->bOpen, 0);

    // The opens above have already written here, so the lines go before the check that EnbMsg 0
    // keeps the trace silent.
    p.trace.Clear();
    p.port->EnbMsg = 0;
    EXPECT_FALSE(p.port->Open(false));
    EXPECT_TRUE(p.trace.lines.empty());
}

// One port goes through closed, open and stale. The counters add up over the whole test, so each
// step depends on those before it.
TEST(RS232, StateMachine) {
    Port p;
    p.Make();
    unsigned char b[10] = {};
    // Close on a closed port makes no driver call.
    p.port->Close();
    EXPECT_EQ(p.fake->CloseCalls, 0);

    // The first transfer opens.
    ASSERT_TRUE(p.port->Write(2, b));
    EXPECT_EQ(p.fake->OpenCount, 1);
    // 50 ms plus 50 ms for each byte: 150 ms for these two.
    EXPECT_EQ(p.fake->Writes[0].timeoutMs, 50 + 50 * 2);

    // A short read: false, line errors cleared, no reopen.
    p.fake->QueueReceive(std::vector<std::uint8_t>(9, 7));
    EXPECT_FALSE(p.port->Read(10, b));
    EXPECT_EQ(b[8], 7);  // what did arrive stays in the buffer
    EXPECT_EQ(p.port->LastReadCount, 9);
    EXPECT_EQ(p.fake->ClearErrorsCount, 1);
    // The total is 500 ms plus 50 ms for each byte asked for, so 1000 ms here, although only nine
    // bytes came.
    EXPECT_EQ(p.fake->Reads[0].totalTimeoutMs, 500 + 50 * 10);
    EXPECT_EQ(p.fake->Reads[0].intervalTimeoutMs, 500);
    EXPECT_EQ(p.port->bOpen, 1);
    // Nothing is queued any more. A read that gets no byte at all is still only a short read and
    // does not reopen.
    EXPECT_FALSE(p.port->Read(1, b));
    EXPECT_EQ(p.fake->OpenCount, 1);

    // A failed write leaves the port Stale; the next read reopens with the current settings.
    p.fake->iFailWrites = 1;
    p.fake->iFailedWriteResult = 1;  // short
    EXPECT_FALSE(p.port->Write(2, b));
    EXPECT_EQ(p.port->bOpen, 0);
    EXPECT_TRUE(p.port->HandleHeld());
    p.port->BaudRate = 115200;
    p.fake->QueueReceive({1});
    EXPECT_TRUE(p.port->Read(1, b));
    EXPECT_EQ(p.fake->OpenCount, 2);
    EXPECT_EQ(p.fake->CloseCount, 1);  // the stale handle went first
    EXPECT_EQ(p.fake->LastConfig.BaudRate, 115200);
    EXPECT_EQ(p.fake->CallsWhileClosed, 0);

    // While the port cannot be opened, every transfer makes exactly one attempt.
    p.port->Close();
    p.fake->bFailOpen = true;
    EXPECT_FALSE(p.port->Read(1, b));
    EXPECT_FALSE(p.port->Write(1, b));
    // Two opens so far plus one failed attempt each for the read and the write; the fake counts
    // failed opens too.
    EXPECT_EQ(p.fake->OpenCount, 4);
    // A later open of the same port succeeds.
    p.fake->bFailOpen = false;
    EXPECT_TRUE(p.port->Write(1, b));
    EXPECT_EQ(p.port->bOpen, 1);
}

TEST(Loopback, EchoPassesAndFailuresReportTheStep) {
    {  // a plug: every byte comes back; a stale byte is drained first
        Port p;
        p.Make();
        // Left undrained, 0xEE would be read as the echo of byte 0 and fail the first step.
        p.fake->QueueReceive({0xEE, 0xEE});
        p.fake->SetResponder([](const std::vector<std::uint8_t>& w) { return w; });
        LoopbackOutcome o = RunLoopbackTest(*p.port);
        EXPECT_TRUE(o.bSuccess);
        EXPECT_EQ(o.Text(), "TestSuccess");
        EXPECT_EQ(p.fake->Written.size(), 256u);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(p.fake->Written[i], i);
    }
    {  // echo lost at 7: c1 still holds 6
        Port p;
        p.Make();
        p.fake->SetResponder([](const std::vector<std::uint8_t>& w) {
            return w[0] == 7 ? std::vector<std::uint8_t>{} : w;
        });
        // Keeps the open report out of the trace, so that the loopback's own line is the only one.
        p.port->EnbMsg = 0;
        LoopbackOutcome o = RunLoopbackTest(*p.port);
        EXPECT_FALSE(o.bSuccess);
        EXPECT_TRUE(o.bReadFailed);
        EXPECT_EQ(o.Text(), "TestError i=7 c=7 c1=6");
        EXPECT_EQ(p.trace.lines, std::vector<std::string>{"i=7 c=7 c1=6\n"});
    }
    {  // a wrong echo
        Port p;
        p.Make();
        p.fake->SetResponder([](const std::vector<std::uint8_t>& w) {
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(w[0] == 200 ? 201 : w[0])};
        });
        EXPECT_EQ(RunLoopbackTest(*p.port).Text(), "TestError i=200 c=200 c1=201");
    }
    {  // no port: the drain fails at once, then step 0 with c1 = 0
        Port p;
        p.Make();
        p.fake->bFailOpen = true;
        LoopbackOutcome o = RunLoopbackTest(*p.port);
        EXPECT_TRUE(o.bWriteFailed);
        EXPECT_EQ(o.Text(), "TestError i=0 c=0 c1=0");
        EXPECT_EQ(p.fake->OpenCount, 2);  // the drain's read, then step 0's write
    }
}

namespace {

// A profile whose first transactions fail, as when another program holds its lock at the start.
struct BusyAtFirstStore : MemoryProfileStore {
    // One failure covers the read in the constructor. Later transactions would succeed, so only
    // bSaveDisabled can keep the destructor from writing 9600.
    int iBusyBegins = 1;
    bool LockAndLoad(std::string& error) override {
        if (iBusyBegins <= 0) return true;
        --iBusyBegins;
        error = "the profile is in use by another program";
        return false;
    }
};

}  // namespace

// Settings that could not be read at the start are the defaults for this run, and are not written
// back over the stored ones at the end.
TEST(RS232, SettingsThatCouldNotBeReadAreNotWrittenBack) {
    BusyAtFirstStore profile;
    profile.values[{"RS-232", "BaudRate"}] = "19200";
    {
        RS232 port(profile, std::make_unique<FakeSerialDriver>());
        EXPECT_EQ(port.BaudRate, 9600);
        EXPECT_TRUE(port.bSaveDisabled);
    }
    // The port's scope has ended, so its destructor has run. The extra parentheses keep the commas
    // of the pair from splitting the macro's arguments.
    EXPECT_EQ(profile.values[(std::pair<std::string, std::string>{"RS-232", "BaudRate"})], "19200");
}
