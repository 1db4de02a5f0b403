#pragma once
// The application object: the profile store, the serial port object and the protocol object,
// created in that order and deleted in reverse. The port object saves its "RS-232" settings
// in its destructor. kr52ctl and the window both start the program through it.
#include <QString>
#include <memory>
#include <string>

#include "device/SerialDriver.h"
#include "settings/ProfileStore.h"

class Kr52hrd;
class RS232;
class TraceSink;

class Kr52App {
public:
    struct Config {
        // The profile to use; null: ProfileFile if given, else the user's profile.
        std::unique_ptr<ProfileStore> profile;
        // An INI file instead of the user's profile (kr52ctl --profile FILE).
        QString ProfileFile;
        // The port's driver; null: the real serial port. A supplied driver (the simulated
        // device) is owned by the port object and outlives its destructor's Close.
        std::unique_ptr<SerialDriver> driver;
        // A device path for this run only (kr52ctl --port PATH); never written to the profile.
        std::string PortDevice;
        // Write nothing to "RS-232" at exit (the simulated device).
        bool bSaveDisabled = false;
        // Where the diagnostic lines go; null: nowhere. Not owned; must outlive the object.
        TraceSink* trace = nullptr;
    };

    // Creates the three objects; opens no port.
    explicit Kr52App(Config config);
    // Deletes the protocol object, then the port object (which saves and closes).
    ~Kr52App();
    Kr52App(const Kr52App&) = delete;
    Kr52App& operator=(const Kr52App&) = delete;

    // The one live application object, or null.
    static Kr52App* Instance();

    ProfileStore& Profile() { return *profile_; }
    RS232& Port() { return *port_; }
    Kr52hrd& Hrd() { return *hrd_; }
    TraceSink* Trace() const { return trace_; }

    // The one place that chooses the port's driver: `supplied` if given, else the real port.
    static std::unique_ptr<SerialDriver> MakeDriver(std::unique_ptr<SerialDriver> supplied);

private:
    TraceSink* trace_;
    std::unique_ptr<ProfileStore> profile_;
    std::unique_ptr<RS232> port_;
    std::unique_ptr<Kr52hrd> hrd_;
};
