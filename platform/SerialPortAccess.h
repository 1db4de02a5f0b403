#pragma once
// What the system says about a serial device without opening it: the advice for a device this
// user may not open, and the process that holds its lock file. The serial driver's open failures
// and `kr52ctl ports` give the same texts. POSIX, no Qt.
#include <sys/stat.h>

#include <string>
#include <vector>

// The advice after "Permission denied" for `device` with the status `st`, starting with "; ":
// join the group that may read and write it, or who alone may open it.
std::string PermissionHint(const std::string& device, const struct stat& st);

// The directories of UUCP-style lock files ("LCK..ttyUSB0"), in the order they are looked at.
const std::vector<std::string>& SerialLockDirs();

// The live process named by a lock file of `device` (a /dev path; "LCK..ttyUSB0",
// "LCK..pts_3") in `dirs`; 0 when there is none.
long LockHolder(const std::string& device, const std::vector<std::string>& dirs = SerialLockDirs());

// "in use by another program (process N)", or without the process when none is known.
std::string InUseText(long pid);
