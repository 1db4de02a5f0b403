/*
 * Builds the settings store, the serial port and the protocol object as a chain, each later one
 * handed what it needs from those before it, and registers the result for Instance().
 */
#include "platform/Kr52App.h"

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "platform/QSerialPortDriver.h"
#include "platform/QSettingsProfileStore.h"

namespace {
Kr52App* g_instance = nullptr;
}

std::unique_ptr<SerialDriver> Kr52App::MakeDriver(std::unique_ptr<SerialDriver> supplied) {
    if (supplied) return supplied;
    return std::make_unique<QSerialPortDriver>();
}

Kr52App::Kr52App(Config config) : trace_(config.trace) {
    if (config.profile)
        profile_ = std::move(config.profile);
    else if (!config.ProfileFile.isEmpty())
        profile_ = std::make_unique<QSettingsProfileStore>(config.ProfileFile);
    else
        profile_ = std::make_unique<QSettingsProfileStore>();
    port_ = std::make_unique<RS232>(*profile_, MakeDriver(std::move(config.driver)), trace_);
    if (!config.PortDevice.empty()) {
        port_->PortDevice = config.PortDevice;
        port_->bPortDeviceTransient = true;
    }
    // The OR keeps a true the port already holds; the configuration can switch saving off, not
    // back on.
    port_->bSaveDisabled = port_->bSaveDisabled || config.bSaveDisabled;  // unread: never saved
    hrd_ = std::make_unique<Kr52hrd>(port_.get(), trace_);
    g_instance = this;
}

Kr52App::~Kr52App() {
    // Only the registered object clears the pointer: after A then B are built, deleting A leaves
    // Instance() at B.
    if (g_instance == this) g_instance = nullptr;
    hrd_.reset();
    port_.reset();
    profile_.reset();
}

Kr52App* Kr52App::Instance() { return g_instance; }
