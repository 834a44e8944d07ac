// The Recycle Bin listing over the same scene written into real volumes: an
// exFAT volume mounted through exfat-fuse and an NTFS volume mounted through
// ntfs-3g.
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures/fat_image.h"
#include "fixtures/ntfs_image.h"
#include "scene.h"

namespace {

using namespace recyclebin_test;

TEST(List, MountedExFatVolume) {
  if (!fixtures::FatImage::Available("exFAT")) GTEST_SKIP() << "exFAT tools missing";
  fixtures::FatImage img("exFAT", 16 << 20);
  Fill({[&](const std::string& p, const std::vector<uint8_t>& b) { img.Write(p, b); },
        [&](const std::string& p) { img.Mkdir(p); }});
  ASSERT_TRUE(img.ok()) << img.Error();
  std::string mnt = img.MountPoint();
  ASSERT_FALSE(mnt.empty()) << img.Error();
  Check(mnt);
}

TEST(List, MountedNtfsVolume) {
  if (geteuid() != 0 || !fixtures::HaveNtfsTools()) GTEST_SKIP() << "NTFS tools missing";
  fixtures::NtfsImage img(16 << 20);
  ASSERT_TRUE(img.ok()) << img.error();
  ASSERT_TRUE(img.Mount()) << img.error();
  Fill(FolderWriter(img.mountPoint()));
  Check(img.mountPoint());
}

}  // namespace
