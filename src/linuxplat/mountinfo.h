// The mount table of this process (/proc/self/mountinfo): which device is
// mounted where, with which file system type and options.
#pragma once

#include <string>
#include <vector>

namespace linuxplat {

struct Mount {
  std::string dev;         // "major:minor" of the mounted device (0:N for virtual ones)
  std::string root;        // the folder of the file system that is mounted ("/" for the whole)
  std::string mountPoint;  // where it is mounted
  std::string options;     // per-mount options ("rw,relatime")
  std::string fsType;      // "ext4", "fuseblk", "vfat" ...
  std::string source;      // "/dev/sda1", or a name for virtual file systems
};

// Parses mountinfo text; malformed lines are skipped. At most 100,000 lines.
std::vector<Mount> ParseMountinfo(const std::string& text);
// Reads and parses the file; empty when it cannot be read.
std::vector<Mount> ReadMountinfo(const std::string& path = "/proc/self/mountinfo");

// The mount of a block device: the first whole-file-system mount (root "/")
// whose device number is dev or whose source resolves to devPath; a mount
// of a sub-folder only when there is nothing else. Null when not mounted.
const Mount* MountOf(const std::vector<Mount>& mounts, const std::string& dev, const std::string& devPath);

}  // namespace linuxplat
