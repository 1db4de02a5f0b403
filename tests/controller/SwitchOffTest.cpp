// Switching the loops off at the end of a run and confirming each channel at 0 from the box.
#include <gtest/gtest.h>

#include "controller/SwitchOff.h"
#include "device/FrameCodec.h"
#include "tests/controller/ControllerRig.h"

namespace {

using Writes = std::vector<std::pair<int, int>>;

// A rig with the heater at 60 % on channel 0 and the valve fully open on channel 1, after a tick.
struct Running : ControllerRig {
    std::vector<int> waits;
    long long clockMs = 0;

    Running() {
        box.Temp = TemperatureData{{20 * 16, 20 * 16, 20 * 16, 20 * 16}};
        c->Form.Sel[IDC_BAK_MODE] = 1;
        c->Form.Text[IDC_BAK_PARAM] = "60";
        c->Form.Check[IDC_BAK_ENABLE] = 1;
        c->Form.Sel[IDC_SLIV_MODE] = 1;
        c->Form.Text[IDC_SLIV_PARAM] = "100";
        c->Form.Check[IDC_SLIV_ENABLE] = 1;
        c->OnBakEnable();
        c->OnSlivEnable();
        Start();
        Tick();
    }
    // Options on a virtual clock: every wait is recorded and moves the clock.
    SwitchOffOptions Options(int timeoutMs) {
        SwitchOffOptions o;
        o.iTimeoutMs = timeoutMs;
        o.NowMs = [this] { return clockMs; };
        o.Wait = [this](int ms) {
            waits.push_back(ms);
            clockMs += ms;
            return true;
        };
        return o;
    }
    // The commands of the requests since `mark`, as 'W' (channel write) and 'R' (power read).
    std::string Commands(std::size_t mark) const {
        std::string s;
        for (std::size_t i = mark; i < box.Requests.size(); ++i) {
            const int cmd = FrameCodec::HeaderCommand(box.Requests[i][0]);
            s += cmd == FrameCodec::kWritePowerChan ? 'W'
                 : cmd == FrameCodec::kReadPower    ? 'R'
                                                    : '?';
        }
        return s;
    }
};

TEST(SwitchOffTest, HeaterFirstThenOneReadConfirmsBoth) {
    Running r;
    ASSERT_EQ(r.ChanWrites(), (Writes{{0, 60}, {1, 100}}));
    r.Stop();
    const std::size_t mark = r.Mark();
    r.view.changed.clear();
    const SwitchOffResult res = SwitchOffAndConfirm(*r.c, r.Options(60000));
    EXPECT_EQ(r.ChanWrites(mark), (Writes{{0, 0}, {1, 0}}));
    EXPECT_EQ(r.Commands(mark), "WWR");
    ASSERT_EQ(res.Channels.size(), 2u);
    EXPECT_EQ(res.Channels[0].Loop, "heater");
    EXPECT_EQ(res.Channels[0].iChannel, 0);
    EXPECT_EQ(res.Channels[0].iLastPower, 60);
    EXPECT_EQ(res.Channels[1].Loop, "valve");
    EXPECT_EQ(res.Channels[1].iChannel, 1);
    EXPECT_EQ(res.Channels[1].iLastPower, 100);
    EXPECT_TRUE(res.AllConfirmed());
    EXPECT_FALSE(res.bInterrupted);
    EXPECT_TRUE(r.waits.empty());
    // Switched off as the user would: the boxes cleared and shown.
    EXPECT_EQ(r.c->bBakEnable, 0);
    EXPECT_EQ(r.c->bSlivEnable, 0);
    EXPECT_EQ(r.c->Form.GetCheck(IDC_BAK_ENABLE), 0);
    EXPECT_EQ(r.c->Form.GetCheck(IDC_SLIV_ENABLE), 0);
    EXPECT_NE(std::find(r.view.changed.begin(), r.view.changed.end(), IDC_BAK_ENABLE),
              r.view.changed.end());
}

// A box that does not take the 0 at once, or never, or does not answer at all.
TEST(SwitchOffTest, RetriesAboutOnceASecondUntilTheTimeout) {
    struct Case {
        const char* name;
        int ignoreHeaterWrites;  // writes to channel 0 the box drops; -1 all
        bool silent;
        int timeoutMs;
        bool stopWaiting;  // Wait says stop at its first call
        bool heaterConfirmed;
        std::string commands;
        std::vector<int> waits;
    };
    const Case cases[] = {
        {"taken on the second try", 1, false, 60000, false, true, "WWRWR", {1000}},
        {"never taken, one try", -1, false, 0, false, false, "WWR", {}},
        {"never taken, 2.5 s", -1, false, 2500, false, false, "WWRWRWRWR", {1000, 1000, 500}},
        {"second signal", -1, false, 60000, true, false, "WWR", {1000}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Running r;
        r.Stop();
        if (k.ignoreHeaterWrites != 0) r.box.IgnoreChanWrites[0] = k.ignoreHeaterWrites;
        const std::size_t mark = r.Mark();
        SwitchOffOptions o = r.Options(k.timeoutMs);
        if (k.stopWaiting)
            o.Wait = [&r](int ms) {
                r.waits.push_back(ms);
                return false;
            };
        const SwitchOffResult res = SwitchOffAndConfirm(*r.c, o);
        ASSERT_EQ(res.Channels.size(), 2u);
        EXPECT_EQ(res.Channels[0].bConfirmed, k.heaterConfirmed);
        EXPECT_TRUE(res.Channels[1].bConfirmed);  // only the unconfirmed channel is sent again
        EXPECT_EQ(res.AllConfirmed(), k.heaterConfirmed);
        EXPECT_EQ(res.bInterrupted, k.stopWaiting);
        EXPECT_EQ(r.Commands(mark), k.commands);
        EXPECT_EQ(r.waits, k.waits);
        for (const auto& w : r.ChanWrites(mark)) EXPECT_EQ(w.second, 0);
        if (!k.heaterConfirmed) {
            EXPECT_EQ(res.Channels[0].iLastPower, 60);
            EXPECT_EQ(SwitchOffWarning(res.Channels[0]),
                      "heater channel 0 may still be on at 60 %: the box did not confirm "
                      "switching off");
        }
    }
}

// A box that does not switch the heater, and a power reply showing every channel at 0 that
// comes late, behind the valve's answer: the confirming read must not take it for its answer.
TEST(SwitchOffTest, ALateReplyOnTheLineConfirmsNothing) {
    Running r;
    r.Stop();
    r.box.IgnoreChanWrites[0] = -1;
    const FakeSerialDriver::Bytes allOff = {0x26, 0, 0, 0, 0, 0, 0, 0xD9};
    r.fake->SetResponder([&](const FakeSerialDriver::Bytes& w) {
        FakeSerialDriver::Bytes reply = r.box.Answer(w);
        if (w.size() == 4 && w[1] == 1) reply.insert(reply.end(), allOff.begin(), allOff.end());
        return reply;
    });
    const SwitchOffResult res = SwitchOffAndConfirm(*r.c, r.Options(0));
    ASSERT_EQ(res.Channels.size(), 2u);
    EXPECT_FALSE(res.Channels[0].bConfirmed);
    EXPECT_TRUE(res.Channels[1].bConfirmed);
    EXPECT_EQ(r.fake->Discarded, allOff.size());
    EXPECT_EQ(r.box.Power.Power[0], 60);
}

TEST(SwitchOffTest, ASilentBoxLeavesEveryChannelUnconfirmed) {
    Running r;
    r.Stop();
    r.box.fault = FaultKind::NoReply;
    const SwitchOffResult res = SwitchOffAndConfirm(*r.c, r.Options(2000));
    ASSERT_EQ(res.Channels.size(), 2u);
    EXPECT_FALSE(res.Channels[0].bConfirmed);
    EXPECT_FALSE(res.Channels[1].bConfirmed);
    EXPECT_EQ(res.iReads, 3);
    EXPECT_EQ(r.waits, (std::vector<int>{1000, 1000}));
    EXPECT_EQ(SwitchOffWarning(res.Channels[1]),
              "valve channel 1 may still be on at 100 %: the box did not confirm switching off");
}

// A silent box spends each request's time-out: with the clock moved by every time-out as well as
// by the waits, --off-timeout is kept (5 s took about 8 before) and the waits shrink to fit.
TEST(SwitchOffTest, TheReadTimeOutsCountIntoTheDeadline) {
    for (const int timeoutMs : {5000, 60000}) {
        SCOPED_TRACE(timeoutMs);
        Running r;
        r.Stop();
        r.box.fault = FaultKind::NoReply;
        SwitchOffOptions o = r.Options(timeoutMs);
        const std::size_t readsBefore = r.fake->Reads.size();
        auto lineMs = [&r, readsBefore] {
            long long ms = 0;
            for (std::size_t i = readsBefore; i < r.fake->Reads.size(); ++i)
                if (r.fake->Reads[i].result < r.fake->Reads[i].count)
                    ms += r.fake->Reads[i].totalTimeoutMs;
            return ms;
        };
        o.NowMs = [&r, lineMs] { return r.clockMs + lineMs(); };
        const SwitchOffResult res = SwitchOffAndConfirm(*r.c, o);
        EXPECT_FALSE(res.AllConfirmed());
        EXPECT_LE(r.clockMs + lineMs(), timeoutMs);
        EXPECT_GE(res.iReads, 2);
        // Not given up early either: less than one more round was left.
        const long long round = lineMs() / res.iReads;
        EXPECT_GT(r.clockMs + lineMs() + round, timeoutMs - 1000);
    }
}

// Nothing enabled: nothing goes on the wire.
TEST(SwitchOffTest, NoLoopOnSendsNothing) {
    ControllerRig r;
    const std::size_t mark = r.Mark();
    const SwitchOffResult res = SwitchOffAndConfirm(*r.c);
    EXPECT_TRUE(res.Channels.empty());
    EXPECT_TRUE(res.AllConfirmed());
    EXPECT_EQ(r.Mark(), mark);
}

// The window's form: a channel the heater drove before the assignment moved it is confirmed
// too; without it only the loops' present channels are.
TEST(SwitchOffTest, ChannelsALoopLastSentNonZero) {
    for (bool sent : {false, true}) {
        Running r;
        r.c->Form.Check[IDC_SLIV_ENABLE] = 0;
        r.c->OnSlivEnable();  // the valve off already: its channel holds 0
        r.c->Form.Sel[IDC_PBAK_POWNUM] = 2;
        r.Tick();
        ASSERT_EQ(r.box.Power.Power[0], 60);
        ASSERT_EQ(r.box.Power.Power[2], 60);
        r.Stop();
        const std::size_t mark = r.Mark();
        SwitchOffOptions o = r.Options(0);
        o.bSentChannels = sent;
        const SwitchOffResult res = SwitchOffAndConfirm(*r.c, o);
        if (sent) {
            EXPECT_EQ(r.ChanWrites(mark), (Writes{{2, 0}, {0, 0}}));
            ASSERT_EQ(res.Channels.size(), 2u);
            EXPECT_EQ(res.Channels[1].Loop, "heater");
            EXPECT_EQ(res.Channels[1].iChannel, 0);
            EXPECT_EQ(res.Channels[1].iLastPower, 60);
            EXPECT_EQ(r.box.Power.Power[0], 0);
        } else {
            EXPECT_EQ(r.ChanWrites(mark), (Writes{{2, 0}}));
            EXPECT_EQ(res.Channels.size(), 1u);
        }
        EXPECT_TRUE(res.AllConfirmed());
    }
}

}  // namespace

// A next try on the channels an earlier one left unconfirmed: only those get 0 again, also when
// the loops are off by now and the channel's last power was 0.
TEST(SwitchOffTest, AgainTriesOnlyTheUnconfirmedChannels) {
    Running r;
    r.Stop();
    r.box.IgnoreChanWrites[0] = 1;
    const SwitchOffResult first = SwitchOffAndConfirm(*r.c, r.Options(0));
    ASSERT_EQ(first.Channels.size(), 2u);
    ASSERT_FALSE(first.Channels[0].bConfirmed);
    ASSERT_TRUE(first.Channels[1].bConfirmed);
    ASSERT_FALSE(r.c->bBakEnable);
    // Without Again nothing is left to do for the operation: the loops are off.
    EXPECT_TRUE(SwitchOffAndConfirm(*r.c, r.Options(0)).Channels.empty());

    const std::size_t mark = r.Mark();
    SwitchOffOptions o = r.Options(0);
    o.Again = {first.Channels[0]};
    o.Again[0].iLastPower = 0;
    const SwitchOffResult again = SwitchOffAndConfirm(*r.c, o);
    EXPECT_EQ(r.ChanWrites(mark), (Writes{{0, 0}}));
    EXPECT_EQ(r.Commands(mark), "WR");
    ASSERT_EQ(again.Channels.size(), 1u);
    EXPECT_EQ(again.Channels[0].Loop, "heater");
    EXPECT_EQ(again.Channels[0].iChannel, 0);
    EXPECT_TRUE(again.AllConfirmed());
    EXPECT_EQ(r.box.Power.Power[0], 0);
}
