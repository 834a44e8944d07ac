#include "vol/image_drives.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/tools.h"
#include "vol/image_platform.h"

namespace vol {
namespace {

using fixtures::TempDir;

// Images made by the real tools; each is listed with the file system its
// boot sector names, or as a disk.
TEST(ImageDrives, KindAndFileSystemFromTheBootSector) {
  struct Case {
    const char* name;
    const char* tool;
    std::string make;  // shell command; IMG is the image path
    const char* kind;
    const char* fs;
  };
  const Case cases[] = {
      {"fat12", "mkfs.vfat", "mkfs.vfat -F 12 -C IMG 1024", "volume", "FAT12"},
      {"fat16", "mkfs.vfat", "mkfs.vfat -F 16 -C IMG 20480", "volume", "FAT16"},
      {"fat32", "mkfs.vfat", "mkfs.vfat -F 32 -C IMG 40960", "volume", "FAT32"},
      {"exfat", "mkfs.exfat", "truncate -s 8M IMG && mkfs.exfat IMG", "volume", "exFAT"},
      {"ntfs", "mkntfs", "truncate -s 8M IMG && mkntfs -F -Q IMG", "volume", "NTFS"},
      {"partitioned", "sfdisk",
       "truncate -s 8M IMG && echo 'start=2048, type=7' | sfdisk -q IMG", "disk", ""},
      {"zeros", "truncate", "truncate -s 1M IMG", "disk", ""},
  };
  TempDir dir;
  std::vector<std::string> paths;
  std::vector<const Case*> made;
  for (const Case& c : cases) {
    if (!fixtures::HaveTool(c.tool)) continue;
    std::string img = dir / (std::string(c.name) + ".img");
    std::string cmd = c.make;
    for (size_t at; (at = cmd.find("IMG")) != std::string::npos;) cmd.replace(at, 3, img);
    auto r = fixtures::Run(cmd);
    ASSERT_EQ(r.code, 0) << cmd << "\n" << r.out;
    paths.push_back(img);
    made.push_back(&c);
  }
  ImageDrives images(paths);
  std::vector<Drive> list = images.List();
  ASSERT_EQ(list.size(), made.size());
  for (size_t i = 0; i < list.size(); i++) {
    SCOPED_TRACE(made[i]->name);
    EXPECT_EQ(list[i].ID, "img:" + std::to_string(i + 1));
    EXPECT_EQ(list[i].Kind, made[i]->kind);
    EXPECT_EQ(list[i].FS, made[i]->fs);
    EXPECT_EQ(list[i].Label, std::string(made[i]->name) + ".img");
    EXPECT_EQ(list[i].Size, int64_t(std::filesystem::file_size(paths[i])));
    EXPECT_EQ(list[i].Used, -1);
    EXPECT_EQ(list[i].Disk, -1);
  }
  // The same IDs on the next listing.
  EXPECT_EQ(images.List()[0].ID, "img:1");
}

TEST(ImageDrives, BootSectorChecksRejectLookalikes) {
  std::vector<uint8_t> s(512, 0);
  s[510] = 0x55;
  s[511] = 0xAA;
  EXPECT_EQ(BootSectorFS(s), "");  // a signature alone is an MBR, not a FAT
  s[0] = 0xEB;
  s[11] = 0x00;
  s[12] = 0x02;  // 512 bytes per sector
  s[13] = 3;     // not a power of two
  s[14] = 1;
  s[16] = 2;
  s[19] = 0x00;
  s[20] = 0x10;
  s[22] = 1;
  EXPECT_EQ(BootSectorFS(s), "");
  s[13] = 4;
  EXPECT_EQ(BootSectorFS(s), "FAT12");
  std::memcpy(&s[3], "NTFS    ", 8);
  s[510] = 0;
  EXPECT_EQ(BootSectorFS(s), "");  // NTFS needs its end signature
  EXPECT_EQ(BootSectorFS(base::ByteSpan(s.data(), 20)), "");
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
