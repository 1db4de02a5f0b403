#include <gtest/gtest.h>

#include <algorithm>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "platform/Kr52App.h"
#include "settings/ProfileStore.h"
#include "tests/support/FakeSerialDriver.h"

namespace {

using Journal = std::vector<std::string>;

// Records its opens, closes and its own end in the journal.
class JournalDriver : public FakeSerialDriver {
public:
    explicit JournalDriver(Journal& j) : j_(j) {}
    ~JournalDriver() override { j_.push_back("driver gone"); }
    bool Open(const std::string& device, const LineConfig& config, std::string& error) override {
        // Noted before the base class tries, so a refused open would show in the journal too.
        j_.push_back("open " + device);
        return FakeSerialDriver::Open(device, config, error);
    }
    void Close() override {
        // Asked before the base class closes, while the state is still the old one; closing a port
        // that is not open leaves no entry.
        if (IsOpen()) j_.push_back("close");
        FakeSerialDriver::Close();
    }

private:
    Journal& j_;
};

// Records every write ("RS-232/BaudRate=9600") and its own end in the journal.
class JournalProfile : public MemoryProfileStore {
public:
    explicit JournalProfile(Journal& j) : j_(j) {}
    ~JournalProfile() override { j_.push_back("profile gone"); }
    bool WriteProfileString(const std::string& section, const std::string& key,
                            const std::string& value) override {
        j_.push_back(section + "/" + key + "=" + value);
        return MemoryProfileStore::WriteProfileString(section, key, value);
    }

private:
    Journal& j_;
};

// The stored values go straight into the map, past WriteProfileString, so the journal is still
// empty when the app starts. Both objects keep a reference to j, which must outlive the app.
Kr52App::Config MakeConfig(Journal& j) {
    Kr52App::Config c;
    auto profile = std::make_unique<JournalProfile>(j);
    profile->values[{"RS-232", "ComPortNumber"}] = "3";
    profile->values[{"RS-232", "PortDevice"}] = "/dev/ttyUSB0";
    c.profile = std::move(profile);
    c.driver = std::make_unique<JournalDriver>(j);
    return c;
}

}  // namespace

TEST(Kr52App, StartUpOpensNothingAndShutdownSavesBeforeItCloses) {
    Journal j;
    {
        Kr52App app(MakeConfig(j));
        EXPECT_EQ(Kr52App::Instance(), &app);
        EXPECT_EQ(app.Hrd().Port(), &app.Port());
        EXPECT_EQ(app.Port().ComPortNumber, 3);
        EXPECT_TRUE(j.empty());  // loading writes nothing and opens no port
        ASSERT_TRUE(app.Port().Open(false));
    }
    EXPECT_EQ(Kr52App::Instance(), nullptr);
    // Only the port number and the path were in the profile; the other values are what the port
    // holds without a stored key. The driver goes before the profile.
    const Journal expected = {
        "open /dev/ttyUSB0",
        "RS-232/ComPortNumber=3",
        "RS-232/BaudRate=9600",
        "RS-232/bParityCheck=0",
        "RS-232/ParityType=0",
        "RS-232/NumStopBits=2",
        "RS-232/EnbMsg=1",
        "RS-232/PortDevice=/dev/ttyUSB0",
        "close",
        "driver gone",
        "profile gone",
    };
    EXPECT_EQ(j, expected);
}

TEST(Kr52App, APortForThisRunAndTheSimulatedLineStayOutOfTheProfile) {
    {  // --port PATH: opened, the six settings saved, the path not
        Journal j;
        Kr52App::Config c = MakeConfig(j);
        c.PortDevice = "/dev/pts/7";
        {
            Kr52App app(std::move(c));
            ASSERT_TRUE(app.Port().Open(false));
        }
        EXPECT_EQ(j.front(), "open /dev/pts/7");
        EXPECT_EQ(std::count(j.begin(), j.end(), "RS-232/PortDevice=/dev/pts/7"), 0);
        // The stored path is not written back either, so the user's own key stays untouched.
        EXPECT_EQ(std::count(j.begin(), j.end(), "RS-232/PortDevice=/dev/ttyUSB0"), 0);
        EXPECT_EQ(std::count(j.begin(), j.end(), "RS-232/BaudRate=9600"), 1);
    }
    {  // the simulated device: nothing written, the port still closed before the driver goes
        Journal j;
        Kr52App::Config c = MakeConfig(j);
        c.bSaveDisabled = true;
        {
            Kr52App app(std::move(c));
            ASSERT_TRUE(app.Port().Open(false));
        }
        // The whole journal is compared, so a single profile write would fail here.
        EXPECT_EQ(j, (Journal{"open /dev/ttyUSB0", "close", "driver gone", "profile gone"}));
    }
}
