#pragma once
// `kr52ctl ports`: the serial ports of the system, found without opening any of them (an open
// would apply line settings to a port a running monitor uses): sysfs for the devices and their
// USB identity, /dev/serial/by-id for the stable names, access(2) for the permission, the lock
// files and /proc/*/fd for a program that holds one. POSIX, no Qt.
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

struct CtlCommandInfo;

// Where the system's files are; a test gives a tree of its own.
struct PortRoots {
    std::string Sys = "/sys";
    std::string Dev = "/dev";
    std::string Proc = "/proc";
    std::vector<std::string> LockDirs;  // empty: the serial driver's lock directories
    bool bCharDevicesOnly = true;       // a DEVICE named must be a character device
};

struct PortReport {
    std::string Device;               // the real device, e.g. /dev/ttyUSB0
    std::vector<std::string> ById;    // /dev/serial/by-id/... names of it
    std::vector<std::string> Links;   // other names in /dev (a udev rule's /dev/kr7052)
    std::string VendorId, ProductId;  // USB, four hex digits; empty when not USB
    std::string Manufacturer, Product, SerialNumber;
    bool bConsole = false;  // the kernel writes its console there
    std::string Access;     // empty: this user may open it; else why not
    // Process id and command name of each program that holds the line: its lock file, or an
    // advisory lock on the device (every KR52 program takes one).
    std::vector<std::pair<long, std::string>> Holders;
    // Other processes that merely have it open (kr52-sim keeps its pseudo-terminal open).
    std::vector<std::pair<long, std::string>> Openers;
};

// Every serial port the system has: a tty with a device behind it, except the UARTs the
// kernel reserves without hardware (type 0), in natural order (ttyS2 before ttyS10).
std::vector<PortReport> FindSerialPorts(const PortRoots& roots);
// The report of one device named by `path` (a link resolved); false and `error` when there is
// no such device.
bool DescribePort(const std::string& path, const PortRoots& roots, PortReport& report,
                  std::string& error);
// The block printed for one port.
std::string FormatPort(const PortReport& report);

// kr52ctl ports [DEVICE...]: prints the reports; 0, or 1 when a DEVICE named does not exist.
// No port at all prints nothing on `out` (a note on `err`) and is 0.
int RunPorts(const std::vector<std::string>& devices, const PortRoots& roots, std::ostream& out,
             std::ostream& err);

std::vector<CtlCommandInfo> PortsCommands();
