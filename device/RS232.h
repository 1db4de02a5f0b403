#pragma once
// The serial port to the KR7052: six settings kept in the profile section "RS-232", a lazy
// open, and blocking reads and writes of an exact byte count under fixed time-outs.
//
// States: Closed (no handle, bOpen clear), Open (handle, bOpen set), Stale (handle, bOpen clear:
// after a failed Write or changed settings). The next Read or Write in Closed or Stale runs Open,
// which first releases a stale handle.
#include <memory>
#include <string>

#include "device/SerialDriver.h"

class ProfileStore;
class TraceSink;

// The Win32 time-out block the line runs under, in milliseconds.
struct CommTimeouts {
    int ReadIntervalTimeout = 500;
    int ReadTotalTimeoutMultiplier = 50;
    int ReadTotalTimeoutConstant = 500;
    int WriteTotalTimeoutMultiplier = 50;
    int WriteTotalTimeoutConstant = 50;
};

class RS232 {
public:
    // Loads the settings (result ignored); touches no port.
    RS232(ProfileStore& profile, std::unique_ptr<SerialDriver> driver, TraceSink* trace = nullptr);
    // SaveSettings, then Close.
    virtual ~RS232();

    RS232(const RS232&) = delete;
    RS232& operator=(const RS232&) = delete;

    bool Open(bool showReport);
    void Close();
    bool Write(int count, const unsigned char* buffer);
    bool Read(int count, unsigned char* buffer);
    // Drops whatever the line holds unread, so that the next reply read is the answer to the
    // next request and not a late one to an earlier request. Sends nothing and opens nothing: a
    // port that is not open is opened by the next Write, and an opening starts on an empty line.
    void DiscardInput();
    bool LoadSettings();
    bool SaveSettings();

    // The device path that "COM n" (or PortDevice) opens on this platform.
    std::string DevicePath() const;
    // The port as the user named it: the PortDevice path when one is set, else "COM n".
    std::string PortLabel() const;
    // "cannot open port COM1 (/dev/ttyS0: REASON)", or "cannot open port PATH: REASON" when a
    // path was given; from the last failed Open.
    std::string OpenFailure() const;
    bool HandleHeld() const;
    SerialDriver& Driver() { return *driver_; }
    // Where the diagnostic lines go (the open report when EnbMsg is on); may be null.
    TraceSink* Trace() const { return trace_; }

    CommTimeouts Timeouts;
    std::string PortName;    // "COM%d" from ComPortNumber, at every Open
    std::string OpenReport;  // step-by-step report of the last Open
    int BaudRate = 9600;
    int ComPortNumber = 1;
    int bParityCheck = 0;
    int ParityType = 0;
    int NumStopBits = 2;
    int bOpen = 0;
    int EnbMsg = 1;
    // Optional device path ("/dev/ttyUSB0"); empty means COM n → /dev/ttyS<n-1>.
    std::string PortDevice;
    // When set, PortDevice was given for this run only and is not written to the profile.
    bool bPortDeviceTransient = false;
    // Set by the application when no "RS-232" section may be written (the simulated device).
    bool bSaveDisabled = false;
    // Bytes the last Read received (also after a failed one), for failure messages.
    int LastReadCount = 0;
    // The platform's reason when the last Open failed; empty after a successful Open.
    std::string LastOpenError;

private:
    ProfileStore& profile_;
    std::unique_ptr<SerialDriver> driver_;
    TraceSink* trace_;
};
