// The real RS232 and Kr52hrd against the simulated box: replies as the program sees them, and
// each fault mode as the failure it names in its trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "device/Trace.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"

namespace {

struct Lines : TraceSink {
    void Trace(const std::string& line) override {
        if (line.rfind("Kr52hrd::", 0) == 0) all += line;  // the port's open report aside
    }
    std::string all;
};

struct Rig {
    MemoryProfileStore profile;
    Lines trace;
    SimSerialDriver* sim = nullptr;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> box;

    explicit Rig(const std::string& faults = "", SimStart start = SimStart::Reflux) {
        SimConfig c;
        c.iBaud = 0;
        c.dStepS = 1.1;
        c.start = start;
        c.faults = faults;
        std::string error;
        auto d = SimSerialDriver::Create(c, error, /*virtualClock=*/true);
        sim = d.get();
        port = std::make_unique<RS232>(profile, std::move(d), &trace);
        port->bSaveDisabled = true;
        box = std::make_unique<Kr52hrd>(port.get(), &trace);
    }
};

TEST(SimKr52hrd, ProgramReadsAndWritesTheSimulatedBox) {
    Rig rig;
    PowerData p;
    ASSERT_EQ(rig.box->ReadPowerData(p), 1);
    EXPECT_EQ(p.Power[0], 70);  // the reflux start's heater
    const PowerData w{{10, 20, 30, 40}, 50, 60};
    EXPECT_EQ(rig.box->WritePowerData(w), 1);
    EXPECT_EQ(rig.box->WritePowerChanData(1, 100), 1);
    ASSERT_EQ(rig.box->ReadPowerData(p), 1);
    EXPECT_EQ(p.Power[0], 10);
    EXPECT_EQ(p.Power[1], 100);
    EXPECT_EQ(p.Backlight, 60);
    const std::uint8_t display[2] = {50, 60};
    EXPECT_EQ(rig.box->WriteEepromData(1, 2, display), 1);
    EXPECT_EQ(rig.sim->Device().Responder().eeprom[1], 50);
    EXPECT_EQ(rig.sim->Device().Responder().eeprom[2], 60);
    EXPECT_EQ(rig.box->SetBeep(), 1);
    EXPECT_EQ(rig.sim->Device().Responder().iBeeps, 1);

    TemperatureData t;
    AdcData a;
    ASSERT_EQ(rig.box->ReadTemperatureData(t), 1);
    ASSERT_EQ(rig.box->ReadAdcData(a), 1);
    // Within the sensors' noise: 0.1 degC sd and a 0.05 degC wander, 25 counts rms.
    EXPECT_NEAR(t.Temp[2] * 0.0625, rig.sim->Device().Model().State().dTankProbeC, 0.6);
    EXPECT_NEAR(a.Adc[2] / 32.0, rig.sim->Device().Model().State().dPressureMm, 4.0);
    EXPECT_EQ(rig.trace.all, "");
}

TEST(SimKr52hrd, EachFaultShowsAsTheFailureTheProgramNames) {
    const struct {
        const char* faults;
        const char* trace;
    } cases[] = {
        {"noreply@2", "Kr52hrd::ReadAdcData:Error RS Read\n"},
        {"late@2", "Kr52hrd::ReadAdcData:Error RS Read\n"},
        {"short@2", "Kr52hrd::ReadAdcData:Error RS Read\n"},
        {"badheader@2", "Kr52hrd::ReadAdcData:PacketHeader!=0x08\n"},
        {"garbage@2", "Kr52hrd::ReadAdcData:PacketHeader!=0x08\n"},
        {"badsum@2", "Kr52hrd::ReadAdcData:Error CRS\n"},
        {"unplug:2@2", "Kr52hrd::ReadAdcData:Error RS Read\n"},
    };
    for (const auto& c : cases) {
        Rig rig(c.faults);
        AdcData a, before;
        ASSERT_EQ(rig.box->ReadAdcData(a), 1) << c.faults;
        before = a;
        EXPECT_EQ(rig.box->ReadAdcData(a), 0) << c.faults;
        EXPECT_EQ(rig.trace.all, c.trace) << c.faults;
        EXPECT_EQ(a.Adc[2], before.Adc[2]) << c.faults;  // record untouched on failure
    }
}

TEST(SimKr52hrd, LinkRecoversAfterLateReplyAndUnplug) {
    {
        Rig rig("late@1");
        AdcData a;
        TemperatureData t;
        EXPECT_EQ(rig.box->ReadAdcData(a), 0);
        // The late ADC reply is waiting in front of the temperature reply: one wrong header.
        EXPECT_EQ(rig.box->ReadTemperatureData(t), 0);
        EXPECT_NE(rig.trace.all.find("PacketHeader!=0x18"), std::string::npos) << rig.trace.all;
        EXPECT_EQ(rig.box->ReadTemperatureData(t), 1);
    }
    {
        // The same late reply, arrived by the time the next request goes out (a tick later):
        // discarded, so that request gets its own answer at once.
        Rig rig("late@1");
        AdcData a;
        TemperatureData t;
        EXPECT_EQ(rig.box->ReadAdcData(a), 0);
        rig.sim->AdvanceMs(1100);
        EXPECT_EQ(rig.box->ReadTemperatureData(t), 1);
        EXPECT_EQ(rig.trace.all, "Kr52hrd::ReadAdcData:Error RS Read\n");
        EXPECT_EQ(rig.box->ReadAdcData(a), 1);
    }
    {
        Rig rig("unplug:3@1");
        int failures = 0;
        while (rig.box->SetBeep() == 0 && failures < 20) ++failures;
        EXPECT_GE(failures, 4);  // 0.6 s a try, 3 s unplugged
        EXPECT_LE(failures, 6);
    }
}

}  // namespace
