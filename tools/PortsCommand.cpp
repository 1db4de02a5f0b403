/*
 * Finds serial ports through sysfs and reports on each without opening it. FindSerialPorts() picks
 * the ttys with a device behind them, DescribePort() checks a single path given by the user, and
 * both let Describe() fill a PortReport with links, USB data, access and the processes using the
 * port. RunPorts() chooses between the two and prints each report through FormatPort(). The sysfs,
 * /proc, /dev and lock folders come from PortRoots, so the same code can run on another directory
 * tree. Reports are built on resolved device paths where the path resolves, because links and open
 * descriptors are matched by comparing path text.
 */
#include "tools/PortsCommand.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "platform/Kr52App.h"
#include "platform/SerialPortAccess.h"
#include "tools/CtlCommand.h"

namespace {

// A folder that is missing or may not be read gives an empty list, so the callers simply find
// nothing there. Sorting makes the result independent of readdir()'s order.
std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Follows every link in the path. On failure the result is empty and errno holds the reason, which
// DescribePort() reports.
std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

// Reads one link only, without following further. readlink() adds no terminating zero, so the
// length comes from its return value; anything that is not a link gives an empty string.
std::string ReadLink(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The first line of a sysfs attribute, without its line end and trailing blanks.
std::string ReadLine(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    // A missing attribute and an empty one both give an empty string, so callers need no separate
    // test for the file.
    if (!std::getline(f, line)) return {};
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

bool IsDir(const std::string& path) {
    // stat() follows links, which matters because a tty's "device" entry in sysfs is a link to a
    // folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ttyS2 before ttyS10: runs of digits compare by their value.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            const std::string da = a.substr(i, ei - i), db = b.substr(j, ej - j);
            // Leading zeros are removed so that the longer run is the larger number and equal
            // lengths compare as text. For ttyS2 and ttyS10, "2" is shorter than "10" and comes
            // first. Nothing is converted to an integer, so long runs cannot overflow.
            const std::size_t za = da.find_first_not_of('0'), zb = db.find_first_not_of('0');
            const std::string na = za == std::string::npos ? "" : da.substr(za);
            const std::string nb = zb == std::string::npos ? "" : db.substr(zb);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            // Runs of equal value are passed over even when their lengths differ, so ttyS01 and
            // ttyS1 count as equivalent.
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One name is used up here, and the one with less left goes first: ttyS before ttyS0, as 0 <
    // 1.
    return a.size() - i < b.size() - j;
}

// The USB device above a tty's device folder in sysfs: the first folder upwards that has an
// idVendor, below the sysfs root.
void ReadUsb(const std::string& sysRoot, const std::string& ttyName, PortReport& r) {
    // The link has to be resolved first: the parents to search are those of the real device
    // folder, not those of the class entry.
    std::string dir = RealPath(sysRoot + "/class/tty/" + ttyName + "/device");
    const std::string top = RealPath(sysRoot);
    // The prefix and length tests stop the climb at the sysfs root. An entry without a device
    // folder resolves to an empty path and skips the loop, leaving the USB fields as they were.
    while (!dir.empty() && dir.size() > top.size() && dir.rfind(top, 0) == 0) {
        const std::string vendor = ReadLine(dir + "/idVendor");
        if (!vendor.empty()) {
            r.VendorId = vendor;
            // These attributes are optional; one the device lacks stays empty and FormatPort()
            // leaves out the maker, product or serial number concerned.
            r.ProductId = ReadLine(dir + "/idProduct");
            r.Manufacturer = ReadLine(dir + "/manufacturer");
            r.Product = ReadLine(dir + "/product");
            r.SerialNumber = ReadLine(dir + "/serial");
            return;
        }
        dir = dir.substr(0, dir.rfind('/'));
    }
}

// The processes whose advisory lock (flock, POSIX) is on the file with this device and inode
// number, from /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 00:1e:3 0 EOF").
std::set<long> LockingProcesses(const std::string& procRoot, const struct stat& st) {
    std::set<long> pids;
    std::ifstream f(procRoot + "/locks");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string id, kind, mode, access, file;
        long pid = 0;
        if (!(in >> id >> kind)) continue;
        // The arrow is an extra field; reading once more brings mode, access and process number
        // back into step.
        if (kind == "->") in >> kind;  // a waiter, listed under the holder
        if (!(in >> mode >> access >> pid >> file)) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // Device numbers are hexadecimal and the inode is decimal: 00:1e:3 gives major 0, minor
        // 30, inode 3. An entry of another form is skipped.
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        // The inode alone is unique only within one file system, so the device numbers must match
        // too. A lock with no owning process is listed with pid -1 and is left out by the last
        // test.
        if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev) &&
            inode == static_cast<unsigned long long>(st.st_ino) && pid > 0)
            pids.insert(pid);
    }
    return pids;
}

// Who holds the line (its lock file, an advisory lock), and who else has it open, seen through
// /proc (as another user, only one's own processes' descriptors are visible there).
void FindHolders(const PortRoots& roots, PortReport& r) {
    const long self = static_cast<long>(::getpid());
    std::set<long> holders, openers;
    struct stat st {};
    if (::stat(r.Device.c_str(), &st) == 0) holders = LockingProcesses(roots.Proc, st);
    // The lock file is named after the device's path below /dev.
    const std::string dev = roots.Dev + "/";
    // Under another root the name is mapped back: with Dev set to /tmp/t/dev, /tmp/t/dev/ttyS0 is
    // looked up as /dev/ttyS0. A device outside that folder keeps its full path.
    const std::string lockName =
        r.Device.rfind(dev, 0) == 0 ? "/dev/" + r.Device.substr(dev.size()) : r.Device;
    const long locked =
        LockHolder(lockName, roots.LockDirs.empty() ? SerialLockDirs() : roots.LockDirs);
    if (locked > 0) holders.insert(locked);
    for (const std::string& name : ListDir(roots.Proc)) {
        // Only the all-digit names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::strtol(name.c_str(), nullptr, 10);
        // Known holders are skipped, so a process is listed either as holder or as opener, not as
        // both.
        if (pid == self || holders.count(pid)) continue;
        const std::string fdDir = roots.Proc + "/" + name + "/fd";
        // A descriptor folder that may not be read lists as empty, so its process is passed over.
        // The first match settles it, however often the process has the device open.
        for (const std::string& fd : ListDir(fdDir))
            if (ReadLink(fdDir + "/" + fd) == r.Device) {
                openers.insert(pid);
                break;
            }
    }
    // This process can still be among the holders through a lock entry or lock file, since the
    // skip above covers only the descriptor search.
    holders.erase(self);
    auto named = [&roots](long pid) {
        // A process that has ended meanwhile gives an empty name, and FormatPort() then prints the
        // number alone.
        return std::make_pair(pid, ReadLine(roots.Proc + "/" + std::to_string(pid) + "/comm"));
    };
    for (long pid : holders) r.Holders.push_back(named(pid));
    for (long pid : openers) r.Openers.push_back(named(pid));
}

// Expects `r` to be fresh, since links and processes are appended to its lists, and `device` to be
// resolved wherever it can be, since names are matched against it as text.
void Describe(const std::string& device, const PortRoots& roots, PortReport& r) {
    r.Device = device;
    const std::string byId = roots.Dev + "/serial/by-id";
    for (const std::string& n : ListDir(byId))
        if (RealPath(byId + "/" + n) == device) r.ById.push_back(byId + "/" + n);
    // Names made by udev rules sit in /dev itself; the process's own links (/dev/stdin, /dev/fd)
    // point into /proc and are no names of a device.
    for (const std::string& n : ListDir(roots.Dev)) {
        const std::string path = roots.Dev + "/" + n;
        const std::string target = ReadLink(path);
        // An empty target means the entry is not a link, which also keeps the device's own node
        // out of the list.
        if (target.empty() || target.rfind("/proc/", 0) == 0) continue;
        if (RealPath(path) == device) r.Links.push_back(path);
    }
    const std::string dev = roots.Dev + "/";
    // Only a node directly in the dev folder is looked up in sysfs by its name: /dev/ttyS0
    // qualifies, /dev/pts/3 does not because of the second slash.
    if (device.rfind(dev, 0) == 0 && device.find('/', dev.size()) == std::string::npos) {
        const std::string name = device.substr(dev.size());
        ReadUsb(roots.Sys, name, r);
        r.bConsole = ReadLine(roots.Sys + "/class/tty/" + name + "/console") == "Y";
    }
    // access() checks the permissions of the real user without opening the port. An empty Access
    // in the report means that both reading and writing are allowed.
    if (::access(device.c_str(), R_OK | W_OK) != 0) {
        // Saved at once, because the calls below may change errno.
        const int e = errno;
        struct stat st {};
        r.Access = std::strerror(e);
        if (e == EACCES && ::stat(device.c_str(), &st) == 0) r.Access += PermissionHint(device, st);
    }
    FindHolders(roots, r);
}

// Holds the device names from parsing until Run(), which uses the default roots and so looks at
// the system's real folders.
class PortsCommand : public CtlCommand {
public:
    explicit PortsCommand(std::vector<std::string> devices) : devices_(std::move(devices)) {}
    int Run(Kr52App&, std::string&) override {
        return RunPorts(devices_, PortRoots{}, std::cout, std::cerr);
    }

private:
    std::vector<std::string> devices_;
};

const char kPortsSummary[] =
    "Lists the serial ports without opening any: the device, its /dev/serial/by-id name and "
    "other links, the USB vendor:product, maker, product and serial number, whether you may "
    "open it (and if not, what to do) and whether another program holds it (its lock file, or "
    "the process that has it open, as far as you may see). DEVICE... describes only those "
    "devices, by any of their names (a pseudo-terminal too). No port found is an empty list.";

std::string PortsHelp() {
    return std::string("Usage: kr52ctl ports [DEVICE...]\n\n") + kPortsSummary + "\n";
}

// Takes every argument as a device name except those starting with a dash, which end the parse
// with a null result and the reason in `usage`. No arguments leave an empty list, which RunPorts()
// takes as a request for all ports.
std::unique_ptr<CtlCommand> ParsePorts(const QStringList& args, QString& usage) {
    std::vector<std::string> devices;
    for (const QString& a : args) {
        if (a.startsWith(QLatin1Char('-'))) {
            usage = QStringLiteral("unknown option '%1'").arg(a);
            return nullptr;
        }
        devices.push_back(a.toStdString());
    }
    return std::make_unique<PortsCommand>(std::move(devices));
}

}  // namespace

std::vector<PortReport> FindSerialPorts(const PortRoots& roots) {
    std::vector<std::string> names;
    const std::string cls = roots.Sys + "/class/tty/";
    for (const std::string& n : ListDir(cls)) {
        // Virtual terminals, the console and pseudo-terminals have no device behind them.
        if (!IsDir(cls + n + "/device")) continue;
        // A serial-core UART the kernel reserved without finding one (ttyS1..3 of most PCs).
        const std::string type = ReadLine(cls + n + "/type");
        // A tty without a type attribute is kept, since its absence says nothing about the
        // hardware; a type of 0 is skipped and a type of 4, for example, is kept.
        if (!type.empty() && std::strtol(type.c_str(), nullptr, 10) == 0) continue;
        names.push_back(n);
    }
    // ListDir() sorts by plain text, which puts ttyS10 before ttyS2, so the names are sorted again
    // by number.
    std::sort(names.begin(), names.end(), NaturalLess);
    std::vector<PortReport> reports;
    for (const std::string& n : names) {
        PortReport r;
        const std::string path = roots.Dev + "/" + n, real = RealPath(path);
        // If the node is missing from the dev folder, the unresolved path is described instead, so
        // the port still appears and its access line gives the error.
        Describe(real.empty() ? path : real, roots, r);
        reports.push_back(std::move(r));
    }
    return reports;
}

// On failure `error` is set and `report` is left untouched; on success the earlier contents of
// `report` are replaced.
bool DescribePort(const std::string& path, const PortRoots& roots, PortReport& report,
                  std::string& error) {
    const std::string real = RealPath(path);
    if (real.empty()) {
        // Has to come straight after RealPath(), while errno is still the one from realpath().
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // With bCharDevicesOnly off, a file of another type is accepted as a device. A failed stat()
    // gives the same message as a wrong type.
    if (::stat(real.c_str(), &st) != 0 || (roots.bCharDevicesOnly && !S_ISCHR(st.st_mode))) {
        error = "not a character device";
        return false;
    }
    report = PortReport{};
    Describe(real, roots, report);
    return true;
}

// Builds the text from the report alone, without looking at the system again. The access and
// in-use lines are always present; the others appear only when there is something to show.
std::string FormatPort(const PortReport& r) {
    std::ostringstream s;
    s << r.Device << '\n';
    for (const std::string& n : r.ById) s << "  by-id:  " << n << '\n';
    for (const std::string& n : r.Links) s << "  link:   " << n << '\n';
    if (!r.VendorId.empty()) {
        s << "  USB:    " << r.VendorId << ':' << r.ProductId;
        for (const std::string* t : {&r.Manufacturer, &r.Product})
            if (!t->empty()) s << ", " << *t;
        if (!r.SerialNumber.empty()) s << ", serial number " << r.SerialNumber;
        s << '\n';
    }
    if (r.bConsole) s << "  note:   the kernel's console writes here\n";
    s << "  access: " << (r.Access.empty() ? std::string("you may open it") : r.Access) << '\n';
    // Two entries come out as "process 12, foo; process 15", the second having no known name.
    auto processes = [&s](const std::vector<std::pair<long, std::string>>& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) s << "; ";
            s << "process " << list[i].first;
            if (!list[i].second.empty()) s << ", " << list[i].second;
        }
    };
    s << "  in use: ";
    if (r.Holders.empty()) {
        s << "no";
    } else {
        s << "by another program (";
        processes(r.Holders);
        s << ')';
    }
    s << '\n';
    // Openers get a line of their own because they have the device open without a lock found for
    // them, so "in use" can say "no" above this line.
    if (!r.Openers.empty()) {
        s << "  open in: ";
        processes(r.Openers);
        s << '\n';
    }
    return s.str();
}

int RunPorts(const std::vector<std::string>& devices, const PortRoots& roots, std::ostream& out,
             std::ostream& err) {
    // A named device that fails sets the status to 1, but the remaining ones are still described.
    // Finding no port at all prints a note on `err` and leaves the status at 0.
    int status = 0;
    std::vector<PortReport> reports;
    if (devices.empty()) {
        reports = FindSerialPorts(roots);
        if (reports.empty()) err << "kr52ctl: ports: no serial port found\n";
    } else {
        for (const std::string& d : devices) {
            PortReport r;
            std::string error;
            if (DescribePort(d, roots, r, error)) {
                reports.push_back(std::move(r));
            } else {
                err << "kr52ctl: ports: " << d << ": " << error << '\n';
                status = 1;
            }
        }
    }
    // The empty line goes before every report but the first, so the output neither starts nor ends
    // with one.
    for (std::size_t i = 0; i < reports.size(); ++i)
        out << (i > 0 ? "\n" : "") << FormatPort(reports[i]);
    out << std::flush;
    err << std::flush;
    return status;
}

// The summary is the same text that PortsHelp() prints below its usage line.
std::vector<CtlCommandInfo> PortsCommands() {
    return {{"ports", "[DEVICE...]", kPortsSummary, ParsePorts, PortsHelp}};
}
