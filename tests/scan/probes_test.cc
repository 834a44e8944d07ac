// The drive list and the scan name a drive by the same boot-sector probes:
// images made by the real tools, some then damaged, are listed as one file
// system and opened as the same one.
#include "scan/probes.h"

#include <gtest/gtest.h>

#include "scan/images.h"
#include "scan/scanning.h"
#include "vol/image_drives.h"

namespace {

using namespace scantest;

struct Case {
  const char* name;
  const char* tool;
  std::string make;  // shell command; IMG is the image path
  const char* kind;  // as listed
  const char* fs;    // as listed, and as the scan reads it
  std::function<void(const std::string&)> damage = nullptr;
};

std::vector<uint8_t> readAt(const std::string& path, int64_t off, size_t n) {
  std::vector<uint8_t> b(n);
  EXPECT_FALSE(vol::ReadFull(*OpenImage(path), b, off));
  return b;
}

TEST(BootProbes, ListingAndOpeningAgree) {
  scan::UseBootProbes();
  const Case cases[] = {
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
  fixtures::TempDir dir;
  std::vector<std::string> paths;
  std::vector<const Case*> made;
  for (const Case& c : cases) {
    if (!fixtures::HaveTool(c.tool)) continue;
    std::string img = dir / (std::string(c.name) + ".img");
    std::string cmd = c.make;
    for (size_t at; (at = cmd.find("IMG")) != std::string::npos;) cmd.replace(at, 3, img);
    auto r = fixtures::Run(cmd + " >/dev/null 2>&1");
    ASSERT_EQ(r.code, 0) << cmd << "\n" << r.out;
    if (c.damage) c.damage(img);
    paths.push_back(img);
    made.push_back(&c);
  }
  vol::ImageDrives images(paths);
  std::vector<vol::Drive> list = images.List();
  ASSERT_EQ(list.size(), made.size());
  for (size_t i = 0; i < list.size(); i++) {
    const Case& c = *made[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list[i].Kind, c.kind);
    EXPECT_EQ(list[i].FS, c.kind == std::string("disk") ? "" : c.fs);
    auto s = ScanToEnd(list[i], OpenImage(paths[i]), {});
    EXPECT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
    EXPECT_EQ(s->Progress().FS, c.fs);
    // The probe reads the same in the partition search as in the listing.
    if (c.kind == std::string("volume") && !c.damage) {
      EXPECT_EQ(vol::TextOf(scan::probeBoot(readAt(paths[i], 0, 512)).kind), c.fs);
    }
  }
}

}  // namespace
