// kr52ctl off in-process: the assigned channels get their 0 and are confirmed from the box, on a
// virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "device/FrameCodec.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"
#include "tests/support/FakeKr7052.h"
#include "tests/support/FakeSerialDriver.h"
#include "tools/OffCommand.h"

namespace {

using Writes = std::vector<std::pair<int, int>>;

struct OffRig {
    MemoryProfileStore profile;
    FakeKr7052 box;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    long long clockMs = 0;
    std::vector<int> waits;
    std::ostringstream out, err;

    OffRig() {
        auto drv = std::make_unique<FakeSerialDriver>();
        drv->SetResponder(box.AsResponder());
        port = std::make_unique<RS232>(profile, std::move(drv));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
        box.Power = PowerData{{0, 0, 60, 100}, 50, 50};
    }
    void Assign(int heater, int valve) {
        SensAssignment s;
        s.VirtPBak_PowNum = heater;
        s.Virt_SlivClapPowNum = valve;
        ASSERT_TRUE(SaveSensParams(profile, s));
    }
    int Run(long long timeoutS) {
        OffOptions o;
        o.iOffTimeout = timeoutS;
        return RunOff(
            o, *hrd, profile, out, err,
            [this](int ms) {
                waits.push_back(ms);
                clockMs += ms;
                return true;
            },
            [this] { return clockMs; });
    }
    Writes ChanWrites() const {
        Writes w;
        for (const auto& r : box.Requests)
            if (r.size() == 4 && FrameCodec::HeaderCommand(r[0]) == FrameCodec::kWritePowerChan)
                w.emplace_back(r[1], r[2]);
        return w;
    }
};

TEST(OffCommandTest, TheAssignedChannelsGetZeroAndAreConfirmed) {
    OffRig r;
    r.Assign(2, 3);
    EXPECT_EQ(r.Run(60), 0);
    EXPECT_EQ(r.ChanWrites(), (Writes{{2, 0}, {3, 0}}));
    EXPECT_EQ(r.box.Power.Byte(2), 0);
    EXPECT_EQ(r.box.Power.Byte(3), 0);
    EXPECT_EQ(r.out.str(), "heater channel 2 off\nvalve channel 3 off\n");
    EXPECT_EQ(r.err.str(), "");
    EXPECT_TRUE(r.waits.empty());
    // The other channels and the display bytes are left alone.
    EXPECT_EQ(r.box.Power.Byte(4), 50);
}

TEST(OffCommandTest, WithoutAnAssignmentTheDefaultChannelsAreSwitchedOff) {
    OffRig r;
    r.box.Power = PowerData{{70, 30, 0, 0}, 50, 50};
    EXPECT_EQ(r.Run(60), 0);
    EXPECT_EQ(r.ChanWrites(), (Writes{{0, 0}, {1, 0}}));
    EXPECT_EQ(r.out.str(), "heater channel 0 off\nvalve channel 1 off\n");
}

TEST(OffCommandTest, OneChannelForBothLoopsIsSwitchedOnce) {
    OffRig r;
    r.Assign(1, 1);
    EXPECT_EQ(r.Run(60), 0);
    EXPECT_EQ(r.ChanWrites(), (Writes{{1, 0}}));
    EXPECT_EQ(r.out.str(), "heater channel 1 off\n");
}

// The box takes the 0 only at the third write: the 0 is sent again about once a second.
TEST(OffCommandTest, AChannelNotYetAtZeroGetsItsZeroAgainUntilConfirmed) {
    OffRig r;
    r.Assign(2, 3);
    r.box.IgnoreChanWrites[2] = 2;
    EXPECT_EQ(r.Run(60), 0);
    EXPECT_EQ(r.ChanWrites(), (Writes{{2, 0}, {3, 0}, {2, 0}, {2, 0}}));
    EXPECT_EQ(r.waits, (std::vector<int>{1000, 1000}));
    EXPECT_EQ(r.out.str(), "heater channel 2 off\nvalve channel 3 off\n");
}

// Exit status 3 and the monitor's text for a channel the box never shows at 0.
TEST(OffCommandTest, AChannelTheBoxDoesNotConfirmExitsThreeAndIsNamed) {
    OffRig r;
    r.Assign(2, 3);
    r.box.IgnoreChanWrites[2] = -1;
    EXPECT_EQ(r.Run(3), 3);
    EXPECT_EQ(r.ChanWrites(), (Writes{{2, 0}, {3, 0}, {2, 0}, {2, 0}, {2, 0}}));
    EXPECT_EQ(r.out.str(), "valve channel 3 off\n");
    EXPECT_EQ(r.err.str(),
              "kr52ctl: off: heater channel 2 may still be on at 60 %: the box did not confirm "
              "switching off\n");
    // --off-timeout 0: one try.
    OffRig once;
    once.box.IgnoreChanWrites[0] = -1;
    once.box.Power = PowerData{{40, 0, 0, 0}, 50, 50};
    EXPECT_EQ(once.Run(0), 3);
    EXPECT_TRUE(once.waits.empty());
    EXPECT_EQ(once.err.str(),
              "kr52ctl: off: heater channel 0 may still be on at 40 %: the box did not confirm "
              "switching off\n");
}

// A box that never answers: its reason, and both channels named without a power.
TEST(OffCommandTest, ASilentBoxExitsThreeWithTheReason) {
    OffRig r;
    r.box.fault = FaultKind::NoReply;
    EXPECT_EQ(r.Run(2), 3);
    EXPECT_EQ(r.out.str(), "");
    EXPECT_EQ(r.err.str(),
              "kr52ctl: off: no reply\n"
              "kr52ctl: off: heater channel 0 may still be on: the box did not confirm switching "
              "off\n"
              "kr52ctl: off: valve channel 1 may still be on: the box did not confirm switching "
              "off\n");
}

}  // namespace
