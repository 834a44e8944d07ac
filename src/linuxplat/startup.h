// Start-up pieces for Linux: whether this process may read block devices,
// the data folder, one instance per data folder through a lock file, the
// privilege check, and the host facts of the log's first line.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "base/error.h"

namespace linuxplat {

inline constexpr const char kAdminMessage[] =
    "Velmarine File Recovery needs administrator rights to read drives directly.\n\n"
    "Start it with sudo, or as a member of the disk group.";
inline constexpr const char kAlreadyOpenMessage[] = "Velmarine File Recovery is already open on this computer.";
inline constexpr const char kInstanceName[] = "VelmarineFileRecovery";

// Block devices belong to root and the group "disk": the process may read
// them when it is root or has that group.
bool CanReadDrives(uid_t euid, const std::vector<gid_t>& groups, gid_t diskGid, bool diskGroupKnown);
bool CanReadDrives();

// VELMARINE_DATA_DIR when set; else /var/lib/velmarine/file-recovery for
// root, or the user's XDG data folder followed by velmarine/file-recovery.
std::string DataDir();

// Claims the lock file "<name>.lock" in dir (created when missing) and
// keeps it for the life of the process. False only when another process
// (or an earlier claim) holds it; any other failure counts as the first
// instance.
bool SingleInstance(const std::string& dir, const std::string& name = kInstanceName);

// The capabilities raw access and the drives' own queries need; an error
// naming those that are missing.
base::Error CheckPrivileges();

std::string HostName();
std::string KernelRelease();

// Starts this program again through pkexec (when a display and pkexec are
// there) and waits for it. The exit code of the new process, or -1 when
// it could not be started or the user declined.
int RelaunchWithPkexec(const std::vector<std::string>& args);

}  // namespace linuxplat
