// What a volume holds, found by libblkid from its first bytes: the file
// system type (named as the rest of the program names them: "NTFS",
// "FAT32", "exFAT", or the Linux name such as "ext4"), its label and usage.
#pragma once

#include <string>

namespace linuxplat {

struct Probe {
  bool opened = false;  // the device could be opened and read
  std::string type;     // blkid's TYPE ("vfat", "ntfs", "exfat", "crypto_LUKS" ...)
  std::string version;  // blkid's VERSION ("FAT32" for vfat)
  std::string usage;    // "filesystem", "crypto", "raid", "other" or empty
  std::string label;
};

// Probes the device or image file at path, opened read-only.
Probe ProbeDevice(const std::string& path);

// The file-system name shown to the user for a probe or mount type.
std::string FsName(const std::string& type, const std::string& version);

}  // namespace linuxplat
