/*
 * Finds what a device or image file holds by running libblkid's superblock probe on a descriptor
 * this code opens itself. ProbeDevice fills a Probe with blkid's raw values, and FsName turns a
 * type and version into the name shown to the user.
 */
#include "linuxplat/probe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <unistd.h>

#include "linuxplat/device.h"

namespace linuxplat {

namespace {

// Answers empty when the value is missing. Trailing NULs that the reported length includes are
// dropped, so "ntfs\0" with length 5 gives "ntfs".
std::string lookup(blkid_probe pr, const char* name) {
  const char* v = nullptr;
  size_t len = 0;
  if (blkid_probe_lookup_value(pr, name, &v, &len) != 0 || !v) return "";
  std::string s(v, len);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

}  // namespace

Probe ProbeDevice(const std::string& path) {
  Probe out;
  // We open the descriptor ourselves so that it is read-only whatever the
  // library's defaults are.
  int fd = ::open(path.c_str(), ReadOnlyFlags());
  if (fd < 0) return out;
  blkid_probe pr = blkid_new_probe();
  if (!pr) {
    ::close(fd);
    return out;
  }
  // Offset 0 and size 0 cover the whole device. opened stays false when this fails, so a caller
  // can tell an unreadable device from one that holds nothing known.
  if (blkid_probe_set_device(pr, fd, 0, 0) == 0) {
    out.opened = true;
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_USAGE |
                                              BLKID_SUBLKS_VERSION);
    // Partition tables are not probed, so only a superblock found at the start fills the fields.
    blkid_probe_enable_partitions(pr, 0);
    // 0: found; 1: nothing found; -1 or -2: error or ambivalent result.
    if (blkid_do_safeprobe(pr) == 0) {
      out.type = lookup(pr, "TYPE");
      out.version = lookup(pr, "VERSION");
      out.usage = lookup(pr, "USAGE");
      out.label = lookup(pr, "LABEL");
    }
  }
  blkid_free_probe(pr);
  ::close(fd);
  return out;
}

// NTFS from either driver name becomes "NTFS". vfat keeps the FAT width blkid reported, or else
// becomes "FAT". BitLocker is shown as "RAW". Other names, such as "ext4", pass through unchanged.
std::string FsName(const std::string& type, const std::string& version) {
  if (type == "ntfs" || type == "ntfs3") return "NTFS";
  if (type == "exfat") return "exFAT";
  if (type == "vfat" || type == "msdos") {
    if (version == "FAT12" || version == "FAT16" || version == "FAT32") return version;
    return "FAT";
  }
  if (type == "BitLocker") return "RAW";
  return type;
}

}  // namespace linuxplat
