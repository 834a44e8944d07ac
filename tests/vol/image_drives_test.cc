#include "vol/image_drives.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/tools.h"
#include "vol/boot_probe.h"
#include "vol/image_platform.h"

namespace vol {
namespace {

using fixtures::TempDir;

// Two stand-in probes: one knows a sector by its first byte, the other
// only a backup copy. Every sector rule is asked before any backup, and an
// image is listed by what the probes name.
Probed bySector(base::ByteSpan b, ReaderAt* dev, int64_t) {
  if (dev || b.size() < 512 || b[0] != 'N') return {};
  return {FsKind::NTFS, 4096};
}
Probed byBackup(base::ByteSpan b, ReaderAt* dev, int64_t size) {
  if (!dev || b.size() < 512) return {};
  return {FsKind::FAT32, size, 6 * 512};
}

TEST(ImageDrives, ListedByTheRegisteredProbesSectorsBeforeBackups) {
  const BootProbe probes[] = {byBackup, bySector};
  SetBootProbes(probes);
  TempDir dir;
  std::vector<uint8_t> n(4096, 0);
  n[0] = 'N';
  fixtures::WriteFile(dir / "n.img", n);
  fixtures::WriteFile(dir / "z.img", std::vector<uint8_t>(4096, 0));
  fixtures::WriteFile(dir / "short.img", std::vector<uint8_t>(100, 0));
  ImageDrives images({dir / "n.img", dir / "z.img", dir / "short.img"});
  std::vector<Drive> list = images.List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Kind, "volume");
  EXPECT_EQ(list[0].FS, "NTFS");  // its sector, though the backup probe comes first
  EXPECT_EQ(list[1].FS, "FAT32");  // only a backup names it
  EXPECT_EQ(list[1].Kind, "volume");
  EXPECT_EQ(list[2].FS, "FAT32");  // a short first sector reads as zeros
  EXPECT_EQ(list[0].ID, "img:1");
  EXPECT_EQ(list[0].Label, "n.img");
  EXPECT_EQ(list[0].Size, 4096);
  EXPECT_EQ(list[0].Used, -1);
  EXPECT_EQ(list[0].Disk, -1);
  SetBootProbes({});
  EXPECT_EQ(images.List()[0].Kind, "disk");
  EXPECT_EQ(images.List()[0].FS, "");
}

TEST(ImageDrives, OpenIsReadOnlyAndUnknownImagesFail) {
  TempDir dir;
  std::string img = dir / "a.img";
  fixtures::WriteFile(img, std::vector<uint8_t>(4096, 7));
  ImageDrives images({img, dir / "missing.img"});
  std::vector<Drive> list = images.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Note, "This image file cannot be read.");
  auto dev = images.Open(list[0]);
  ASSERT_TRUE(dev);
  EXPECT_EQ((*dev)->Size(), 4096);
  EXPECT_FALSE(images.Open(list[1]));
  Drive other;
  other.ID = "img:9";
  EXPECT_FALSE(images.Open(other));
  EXPECT_TRUE(images.Has("img:2"));
  EXPECT_FALSE(images.Has("img:3"));
}

TEST(ImagePlatform, HostFoldersAreNeverOnAnImage) {
  TempDir dir;
  ImagePlatform pf({});
  EXPECT_EQ(pf.Where(dir.path().string()).ID, "host");
  EXPECT_EQ(pf.Where("relative/folder").ID, "");
  EXPECT_GT(pf.FreeSpace((dir.path() / "not" / "yet" / "made").string()), 0);
  EXPECT_EQ(pf.FreeSpace(""), -1);
  EXPECT_TRUE(pf.Drives(base::Context())->empty());
}

}  // namespace
}  // namespace vol
