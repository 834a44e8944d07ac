// The images of the boot-probe tests: made by the real tools
// (images_prepare.cc, the set scan-probes holds NAME.img for each case whose
// tool is there), some then damaged.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scan/bytes.h"

namespace scantest {

struct ProbeCase {
  const char* name;
  const char* tool;
  std::string make;  // shell command; IMG is the image path
  const char* kind;  // as listed
  const char* fs;    // as listed, and as the scan reads it
  std::function<void(const std::string&)> damage = nullptr;  // applied after make
};

inline const std::vector<ProbeCase>& ProbeCases() {
  static const std::vector<ProbeCase> cases = {
      {"fat12", "mkfs.vfat", "mkfs.vfat -F 12 -C IMG 1024", "volume", "FAT12"},
      {"fat16", "mkfs.vfat", "mkfs.vfat -F 16 -C IMG 20480", "volume", "FAT16"},
      {"fat32", "mkfs.vfat", "mkfs.vfat -F 32 -C IMG 40960", "volume", "FAT32"},
      {"exfat", "mkfs.exfat", "truncate -s 8M IMG && mkfs.exfat IMG", "volume", "exFAT"},
      {"ntfs", "mkntfs", "truncate -s 8M IMG && mkntfs -F -Q IMG", "volume", "NTFS"},
      // The scan of a disk names the file system of the partition it read.
      {"partitioned", "sfdisk",
       "truncate -s 16M IMG && echo 'start=2048, type=6' | sfdisk -q IMG && "
       "mkfs.vfat -F 16 -s 1 --offset=2048 IMG 14336",
       "disk", "FAT16"},
      // The last partition keeps its NTFS backup in the disk's last sector:
      // still a disk, whose partition is read.
      {"partitioned-ntfs-to-the-end", "mkntfs",
       "truncate -s 8M IMG.v && mkntfs -F -Q IMG.v && truncate -s 9M IMG && "
       "echo 'start=2048, type=7' | sfdisk -q IMG && "
       "dd if=IMG.v of=IMG bs=1M seek=1 conv=notrunc status=none && rm IMG.v",
       "disk", "NTFS"},
      {"zeros", "truncate", "truncate -s 1M IMG", "disk", ""},
      // NTFS keeps FAT's jump and end signature; with FAT-like reserved
      // sectors, FAT count and sizes it is still NTFS.
      {"ntfs-fat-fields", "mkntfs", "truncate -s 8M IMG && mkntfs -F -Q IMG", "volume", "NTFS",
       [](const std::string& p) { Patch(p, 14, {1, 0, 2, 0, 2, 0, 0x40, 0xF8, 0x20, 0}); }},
      // A wiped first sector: the backup names the file system for both.
      {"ntfs-wiped", "mkntfs", "truncate -s 8M IMG && mkntfs -F -Q IMG", "volume", "NTFS",
       [](const std::string& p) { Patch(p, 0, std::vector<uint8_t>(512, 0)); }},
      {"fat32-wiped", "mkfs.vfat", "mkfs.vfat -F 32 -C IMG 40960", "volume", "FAT32",
       [](const std::string& p) { Patch(p, 0, std::vector<uint8_t>(512, 0)); }},
      {"exfat-wiped", "mkfs.exfat", "truncate -s 8M IMG && mkfs.exfat IMG", "volume", "exFAT",
       [](const std::string& p) { Patch(p, 0, std::vector<uint8_t>(512, 0)); }},
      // A damaged geometry behind a whole signature: listed, and read from the backup.
      {"ntfs-bad-sector-size", "mkntfs", "truncate -s 8M IMG && mkntfs -F -Q IMG", "volume", "NTFS",
       [](const std::string& p) { Patch(p, 11, {0x00, 0x03}); }},
      // A wiped exFAT whose backup region fails its checksum: nothing on either side.
      {"exfat-wiped-bad-backup", "mkfs.exfat", "truncate -s 8M IMG && mkfs.exfat IMG", "disk", "",
       [](const std::string& p) {
         Patch(p, 0, std::vector<uint8_t>(512, 0));
         Patch(p, 12 * 512 + 2 * 512 + 7, {0x5A});
       }},
  };
  return cases;
}

}  // namespace scantest
