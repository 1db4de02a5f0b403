#include "platform/SerialPortAccess.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>

#include <cerrno>
#include <climits>
#include <fstream>

// "Permission denied" alone does not tell a distiller what to do about it. Joining a group
// helps only when that group may read and write the device, and never for group root.
std::string PermissionHint(const std::string& device, const struct stat& st) {
    const bool groupRw = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
    if (groupRw && st.st_gid != 0) {
        const struct group* g = ::getgrgid(st.st_gid);
        const std::string name = g ? g->gr_name : std::to_string(st.st_gid);
        return "; the user must be in the group that owns the device (" + name +
               "): sudo usermod -aG " + name + " $USER, then log in again";
    }
    if (st.st_uid == 0) return "; only root may open " + device;
    const struct passwd* pw = ::getpwuid(st.st_uid);
    const std::string owner = pw ? pw->pw_name : std::to_string(st.st_uid);
    return "; only its owner " + owner + " (and root) may open " + device;
}

const std::vector<std::string>& SerialLockDirs() {
    static const std::vector<std::string> dirs = {
        "/var/lock", "/run/lock", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp"};
    return dirs;
}

long LockHolder(const std::string& device, const std::vector<std::string>& dirs) {
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char& c : name)
        if (c == '/') c = '_';
    for (const std::string& dir : dirs) {
        std::ifstream f(dir + "/LCK.." + name);
        long pid = 0;
        if (!(f >> pid) || pid <= 0 || pid > INT_MAX) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return pid;
    }
    return 0;
}

std::string InUseText(long pid) {
    return pid > 0 ? "in use by another program (process " + std::to_string(pid) + ")"
                   : std::string("in use by another program");
}
