/*
 * Keeps the port's settings and opens the line only when a transfer needs it. Write and Read look
 * at bOpen, not at the handle: a failed Write clears the flag and keeps the handle, and the next
 * transfer goes through Open, which closes that handle and applies the current settings. Settings
 * are loaded on construction and saved on destruction. There is no lock here, so callers must keep
 * their transfers apart.
 */
#include "device/RS232.h"

#include <chrono>
#include <thread>

#include "device/Trace.h"
#include "settings/CNumber.h"
#include "settings/ProfileStore.h"

namespace {
const char kSection[] = "RS-232";
const int kMaxComPortNumber = 256;

// The Win32 DCB numbering, kept in the open report so that reports read alike on every platform.
int DcbParity(LineConfig::Parity p) {
    // This numbering differs from the ParityType setting: Even is 0 there and 2 here, while Odd is
    // 1 in both.
    switch (p) {
        case LineConfig::Parity::Even:
            return 2;
        case LineConfig::Parity::Odd:
            return 1;
        case LineConfig::Parity::None:
            return 0;
    }
    return 0;
}
int DcbStopBits(LineConfig::StopBits s) {
    switch (s) {
        case LineConfig::StopBits::One:
            return 0;
        case LineConfig::StopBits::OneAndHalf:
            return 1;
        case LineConfig::StopBits::Two:
            return 2;
    }
    return 2;
}
std::string DcbLine(const char* which, const LineConfig& c) {
    return CFormat("\n%s DCB: BaudRate=%d ByteSize=%d Parity=%d StopBits=%d", which, c.BaudRate,
                   c.DataBits, DcbParity(c.parity), DcbStopBits(c.stopBits));
}
}  // namespace

RS232::RS232(ProfileStore& profile, std::unique_ptr<SerialDriver> driver, TraceSink* trace)
    : profile_(profile), driver_(std::move(driver)), trace_(trace) {
    LoadSettings();
}

RS232::~RS232() {
    SaveSettings();
    Close();
}

std::string RS232::DevicePath() const {
    if (!PortDevice.empty()) return PortDevice;
    return "/dev/ttyS" + std::to_string(ComPortNumber - 1);
}

std::string RS232::PortLabel() const {
    return PortDevice.empty() ? CFormat("COM%d", ComPortNumber) : PortDevice;
}

std::string RS232::OpenFailure() const {
    // LastOpenError already starts with the device path, so the label is added only when it says
    // something else, the COM name.
    if (PortDevice.empty()) return "cannot open port " + PortLabel() + " (" + LastOpenError + ")";
    return "cannot open port " + LastOpenError;
}

// Asks the driver rather than bOpen, so it stays true for a stale port.
bool RS232::HandleHeld() const { return driver_->IsOpen(); }

bool RS232::Open(bool showReport) {
    OpenReport.clear();
    // Follows the number even when PortDevice decides what is really opened; PortLabel gives the
    // name to show.
    PortName = CFormat("COM%d", ComPortNumber);
    // A port that is already open is closed as well, so calling Open again applies changed
    // settings.
    if (HandleHeld()) driver_->Close();

    // The line is configured as the port opens: some ports (pseudo-terminals) refuse a parity
    // change once open.
    LineConfig config;
    config.BaudRate = BaudRate;
    config.DataBits = 8;
    // Any value other than 0 and 1 means two stop bits.
    config.stopBits = NumStopBits == 0   ? LineConfig::StopBits::One
                      : NumStopBits == 1 ? LineConfig::StopBits::OneAndHalf
                                         : LineConfig::StopBits::Two;
    // Only the lowest bit counts: 1 and 3 switch the check on, 2 leaves it off.
    config.ParityCheck = (bParityCheck & 1) != 0;
    // Any value other than 0 and 1 means no parity.
    config.parity = ParityType == 0   ? LineConfig::Parity::Even
                    : ParityType == 1 ? LineConfig::Parity::Odd
                                      : LineConfig::Parity::None;

    const std::string device = DevicePath();
    std::string error;
    bool ok = driver_->Open(device, config, error);
    if (!ok) {
        LastOpenError = device + ": " + error;
        OpenReport = "RS232:Error:Error opening Com Port File hCom=ffffffff\n" + LastOpenError;
    } else {
        LastOpenError.clear();
        OpenReport = CFormat("Success opening port hCom=%lx",
                             static_cast<unsigned long>(driver_->NativeHandle()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        OpenReport += "\nGetComState=Success";
        // Both DCB lines print the same config, because the line was already set up inside the
        // driver's Open.
        OpenReport += DcbLine("First", config);
        OpenReport += "\nSetComState=Success";
        OpenReport += DcbLine("Second", config);
        OpenReport += "\nSuccess Init RS232";
    }
    if (!ok) OpenReport += "\nError Init Com Port " + PortLabel();
    // No message box in the core: a requested report, or any report with EnbMsg on, goes to
    // the diagnostic trace.
    if (trace_ && (showReport || EnbMsg)) trace_->Trace("RS232::Open:" + OpenReport + "\n");
    if (!ok) {
        // A failed opening must end with no handle, since Kr52hrd::Transact relies on that to
        // report the open failure instead of a failed write.
        if (driver_->IsOpen()) driver_->Close();
        bOpen = 0;
        return false;
    }
    bOpen = 1;
    return true;
}

void RS232::Close() {
    if (HandleHeld()) driver_->Close();
    bOpen = 0;
}

bool RS232::Write(int count, const unsigned char* buffer) {
    // While the port cannot be opened, each transfer tries again.
    if (!bOpen && !Open(false)) return false;
    if (count < 0) return false;
    // The time allowed grows with the count: with the default time-outs a 2-byte request gets 50 +
    // 50 * 2 = 150 ms.
    const int written = driver_->Write(
        buffer, count,
        Timeouts.WriteTotalTimeoutConstant + Timeouts.WriteTotalTimeoutMultiplier * count);
    if (written != count) {
        bOpen = 0;  // Stale: the next transfer reopens
        return false;
    }
    return true;
}

bool RS232::Read(int count, unsigned char* buffer) {
    LastReadCount = 0;
    if (!bOpen && !Open(false)) return false;
    if (count < 0) return false;
    // With the default time-outs a 10-byte reply gets 500 + 50 * 10 = 1000 ms in total, and 500 ms
    // is passed as the limit between bytes.
    const int got = driver_->Read(
        buffer, count,
        Timeouts.ReadTotalTimeoutConstant + Timeouts.ReadTotalTimeoutMultiplier * count,
        Timeouts.ReadIntervalTimeout);
    // A negative driver result is recorded as no bytes.
    LastReadCount = got > 0 ? got : 0;
    if (got != count) {
        // Unlike a failed Write, this leaves bOpen set: the next transfer uses the same handle
        // without reopening.
        driver_->ClearErrors();
        return false;
    }
    return true;
}

void RS232::DiscardInput() {
    // A stale handle is left alone, as the next transfer closes it anyway.
    if (bOpen && HandleHeld()) driver_->DiscardInput();
}

// Each setting falls back to its default separately, and the result is true only when all six were
// stored and usable. A failed read sets bSaveDisabled, and a later successful load does not clear
// it.
bool RS232::LoadSettings() {
    struct Key {
        const char* name;
        int* member;
        int def;
    };
    const Key keys[] = {
        {"ComPortNumber", &ComPortNumber, 1}, {"BaudRate", &BaudRate, 9600},
        {"bParityCheck", &bParityCheck, 0},   {"ParityType", &ParityType, 0},
        {"NumStopBits", &NumStopBits, 2},     {"EnbMsg", &EnbMsg, 1},
    };
    ProfileTransaction t(profile_);  // one read of the file
    bool all = t.Ok();
    // Settings that could not be read are not written back over the stored ones at exit.
    if (!t.Ok()) bSaveDisabled = true;
    for (const Key& k : keys) {
        if (!t.Ok()) {  // the profile cannot be read now: the defaults
            *k.member = k.def;
            continue;
        }
        // -1 marks a missing key, so a stored -1 is also replaced by the default.
        const int v = profile_.GetProfileInt(kSection, k.name, -1);
        // A port number no dialog can give would name no device; it counts as missing.
        const bool badPort = k.member == &ComPortNumber && (v < 1 || v > kMaxComPortNumber);
        if (v == -1 || badPort) {
            *k.member = k.def;
            all = false;
        } else {
            *k.member = v;
        }
    }
    // A path given for this run survives a reload, and an unreadable profile leaves PortDevice as
    // it was. Neither case changes the result.
    if (!bPortDeviceTransient && t.Ok())
        PortDevice = profile_.GetProfileString(kSection, "PortDevice", "");
    return all;
}

bool RS232::SaveSettings() {
    if (bSaveDisabled) return false;
    ProfileTransaction t(profile_);  // one write of the file
    if (!t.Ok()) return false;
    bool all = true;
    // The &= does not short-circuit, so one failed key does not stop the rest from being written.
    all &= profile_.WriteProfileInt(kSection, "ComPortNumber", ComPortNumber);
    all &= profile_.WriteProfileInt(kSection, "BaudRate", BaudRate);
    all &= profile_.WriteProfileInt(kSection, "bParityCheck", bParityCheck);
    all &= profile_.WriteProfileInt(kSection, "ParityType", ParityType);
    all &= profile_.WriteProfileInt(kSection, "NumStopBits", NumStopBits);
    all &= profile_.WriteProfileInt(kSection, "EnbMsg", EnbMsg);
    // The result speaks of the six settings only, as LoadSettings' does.
    if (!bPortDeviceTransient) profile_.WriteProfileString(kSection, "PortDevice", PortDevice);
    // Commit stands first so that it runs even when a key failed; the other order would skip it.
    return t.Commit() && all;
}
