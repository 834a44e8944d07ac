// Scans of real volumes made by mkfs.vfat + mtools and mkfs.exfat +
// exfat-fuse (real_volume_prepare.cc), checked against what was written.
#include <gtest/gtest.h>

#include <set>

#include "real_volume.h"

namespace {

using fatfs_test::Bytes;
using fatfs_test::FindFile;
using fatfs_test::ScanImage;
using namespace fatfs_real;

TEST_P(RealVolume, DeletedFilesComeBackWithNameFolderSizeTimeAndBytes) {
  auto s = ScanImage(image_);
  ASSERT_TRUE(s.status) << s.status.error().text();
  EXPECT_EQ(vol::TextOf(s.vol->FS()), GetParam().kind);
  EXPECT_EQ(s.vol->ClusterSize, GetParam().cluster);

  std::set<std::string> expected;
  for (const auto& [key, r] : set_->entries) {
    if (r.dir || !r.deleted) continue;
    std::string path = ExpectedPath(GetParam().kind, r);
    expected.insert(path);
    const found::File* f = FindFile(s.files, path);
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(found::TextOf(f->Source), "deleted") << path;
    EXPECT_EQ(f->Size, int64_t(r.data.size())) << path;
    EXPECT_EQ(f->Modified.Unix(), r.mtime) << path;
    EXPECT_FALSE(f->Live);
    if (r.path == kVictimPath) continue;
    EXPECT_EQ(found::TextOf(f->Chance), "good") << path << " " << f->Note;
    EXPECT_EQ(Bytes(*s.dev, *f), r.data) << path;
  }
  std::set<std::string> got;
  for (const auto& f : s.files) got.insert(f.Path());
  EXPECT_EQ(got, expected);

  const found::File* empty = FindFile(s.files, "Docs\\Empty File.dat");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Resident != nullptr);
  EXPECT_EQ(empty->Note,
            "This file was empty (0 bytes) when it was deleted: only its name comes back.");
}

TEST_P(RealVolume, LiveScanListsEveryFileWithItsBytes) {
  auto s = ScanImage(image_, true);
  ASSERT_TRUE(s.status);
  for (const auto& [key, r] : set_->entries) {
    if (r.dir || r.deleted) continue;
    const found::File* f = FindFile(s.files, r.path);
    ASSERT_NE(f, nullptr) << r.path;
    EXPECT_EQ(found::TextOf(f->Source), "partition");
    EXPECT_EQ(found::TextOf(f->Chance), "good");
    EXPECT_TRUE(f->Live);
    EXPECT_EQ(Bytes(*s.dev, *f), r.data) << r.path;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealVolume, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.kind; });

}  // namespace
