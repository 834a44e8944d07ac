/*
 * Table-driven checks of the pure helpers that turn sysfs, mountinfo and probe text into drive
 * facts: the model shown for a vendor and product, the bus named by a device path, natural name
 * order and count parsing, mount table parsing and lookup, and file system display names.
 */
#include <gtest/gtest.h>

#include "linuxplat/mountinfo.h"
#include "linuxplat/probe.h"
#include "linuxplat/sysfs.h"

namespace {

TEST(Sysfs, ModelFromVendorAndProduct) {
  struct Case {
    std::string vendor, product, model;
  };
  // Some of the cases: a vendor that already begins the product is not repeated, and that prefix
  // check ignores case. A padded "ATA" vendor and the "0x1af4" value are dropped. Runs of
  // whitespace collapse to one space, and a vendor with no product stands alone.
  const std::vector<Case> cases = {
      {"WDC", "WDC WD10EZEX-08WN4A0", "WDC WD10EZEX-08WN4A0"},
      {"ACME", "SSD 870  EVO", "ACME SSD 870 EVO"},
      {"acme", "ACME Drive", "ACME Drive"},
      {"ATA     ", "Samsung SSD 860 EVO 500GB ", "Samsung SSD 860 EVO 500GB"},
      {"0x1af4", "", ""},
      {"", "  spaced \t  out  ", "spaced out"},
      {"Kingston", "", "Kingston"},
  };
  for (const Case& c : cases) EXPECT_EQ(linuxplat::ModelOf(c.vendor, c.product), c.model) << c.vendor << "|" << c.product;
}

TEST(Sysfs, BusFromTheDevicePath) {
  struct Case {
    std::string path, name, mmc, bus;
  };
  // The SAS, iSCSI and plain SCSI paths all contain host and target parts. The end_device and
  // session parts are what set the first two apart from SCSI. For mmcblk devices the bus comes
  // from the type value passed in.
  const std::vector<Case> cases = {
      {"/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", "sda", "", "SATA"},
      {"/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "sdb", "", "USB"},
      {"/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", "nvme0n1", "", "NVMe"},
      {"/devices/platform/sdhci/mmc_host/mmc0/mmc0:0001/block/mmcblk0", "mmcblk0", "SD", "SD"},
      {"/devices/platform/sdhci/mmc_host/mmc1/mmc1:0001/block/mmcblk1", "mmcblk1", "MMC", "MMC"},
      {"/devices/pci0000:00/0000:00:02.0/virtio1/block/vda", "vda", "", "Virtual"},
      {"/devices/virtual/block/loop0", "loop0", "", "Virtual"},
      {"/devices/pci0000:00/0000:00:10.0/host2/port-2:0/end_device-2:0/target2:0:0/2:0:0:0/block/sdc", "sdc", "",
       "SAS"},
      {"/devices/platform/host7/session1/target7:0:0/7:0:0:1/block/sdd", "sdd", "", "iSCSI"},
      {"/devices/pci0000:00/0000:00:10.0/host2/target2:0:0/2:0:0:0/block/sde", "sde", "", "SCSI"},
      {"", "weird", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(linuxplat::BusOf(c.path, c.name, c.mmc), c.bus) << c.path;
}

TEST(Sysfs, NaturalOrderAndCounts) {
  // Digit runs compare by value, so loop2 comes before loop10. "loop2" and "loop02" have equal
  // values, and the order expected here puts loop2 first. Letters compare as text, so sda < sdaa <
  // sdb.
  std::vector<std::string> names = {"sdaa", "loop10", "sdb", "loop2", "sda", "nvme10n1", "nvme2n1", "loop02"};
  std::sort(names.begin(), names.end(), linuxplat::NaturalLess);
  EXPECT_EQ(names,
            (std::vector<std::string>{"loop2", "loop02", "loop10", "nvme2n1", "nvme10n1", "sda", "sdaa", "sdb"}));
  EXPECT_EQ(linuxplat::ParseCount(" 2048\n"), 2048);
  // Rejects empty text, a sign, trailing junk, hex and values that overflow. The surrounding
  // whitespace in " 2048\n" is accepted.
  for (const char* bad : {"", "-1", "12abc", "0x10", "99999999999999999999999"})
    EXPECT_FALSE(linuxplat::ParseCount(bad)) << bad;
}

TEST(Mountinfo, ParsesEscapesAndSkipsNonsense) {
  // \040 is mountinfo's octal escape for a space. Three lines are invalid: "no fields", eight
  // fields with no "-" separator, and a line with optional fields but no separator. Only 4 mounts
  // remain.
  std::string text =
      "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "46 28 7:0 / /mnt/my\\040disk rw,relatime shared:5 master:1 - fuseblk /dev/loop0 rw,allow_other\n"
      "47 28 0:40 /sub /srv/bind ro - btrfs /dev/sdb2 rw\n"
      "48 28 0:41 / /tmp rw - tmpfs tmpfs rw\n"
      "no fields\n"
      "1 2 3 4 5 6 7 8\n"
      "49 28 8:1 / /x rw shared:1\n";
  auto m = linuxplat::ParseMountinfo(text);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[1].mountPoint, "/mnt/my disk");
  EXPECT_EQ(m[1].fsType, "fuseblk");
  EXPECT_EQ(m[1].source, "/dev/loop0");
  EXPECT_EQ(m[2].root, "/sub");
  EXPECT_EQ(m[2].options, "ro");

  // Lookup matches either the device number or the source path. 8:18 is not in the table, but
  // /dev/sdb2 is, so the bind mount of its sub-folder is found.
  EXPECT_EQ(linuxplat::MountOf(m, "254:0", "/dev/vda")->mountPoint, "/");
  EXPECT_EQ(linuxplat::MountOf(m, "7:0", "")->mountPoint, "/mnt/my disk");
  // Only a sub-folder of sdb2 is mounted: it still names the volume's mount.
  EXPECT_EQ(linuxplat::MountOf(m, "8:18", "/dev/sdb2")->mountPoint, "/srv/bind");
  // Virtual device numbers never match a block device.
  EXPECT_EQ(linuxplat::MountOf(m, "0:41", "/dev/none"), nullptr);
  EXPECT_EQ(linuxplat::MountOf(m, "8:5", "/dev/sda5"), nullptr);
}

TEST(Probe, FileSystemNames) {
  struct Case {
    std::string type, version, name;
  };
  // Only vfat uses the version to give the FAT width. Types with no name of their own, such as
  // BitLocker, become RAW.
  const std::vector<Case> cases = {
      {"ntfs", "", "NTFS"},   {"exfat", "1.0", "exFAT"}, {"vfat", "FAT32", "FAT32"}, {"vfat", "FAT12", "FAT12"},
      {"vfat", "", "FAT"},    {"ext4", "1.0", "ext4"},   {"BitLocker", "", "RAW"},
  };
  for (const Case& c : cases) EXPECT_EQ(linuxplat::FsName(c.type, c.version), c.name) << c.type;
}

}  // namespace
