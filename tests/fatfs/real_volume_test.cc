// Scans of real volumes made by mkfs.vfat + mtools and mkfs.exfat +
// exfat-fuse (real_volume_prepare.cc), checked against what was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "real_volume.h"

namespace {

using fatfs_test::Bytes;
using fatfs_test::FindFile;
using fatfs_test::ScanImage;
using namespace fatfs_real;

// Without the live flag, the set of found paths must equal the deleted, non-folder entries
// written, each at the path ExpectedPath gives. Size, time and Live are checked for every one of
// them.
TEST_P(RealVolume, DeletedFilesComeBackWithNameFolderSizeTimeAndBytes) {
  auto s = ScanImage(image_);
  ASSERT_TRUE(s.status) << s.status.error().text();
  // The scan must recognise the kind the volume was made as and the cluster size mkfs was given.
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
    // The victim skips the chance and byte checks because Newcomer.bin was written over part of
    // its clusters. Its rating is checked against the Sleuth Kit in the other test.
    if (r.path == kVictimPath) continue;
    EXPECT_EQ(found::TextOf(f->Chance), "good") << path << " " << f->Note;
    EXPECT_EQ(Bytes(*s.dev, *f), r.data) << path;
  }
  // Comparing whole sets catches extra files the scan reports, not only missing ones.
  std::set<std::string> got;
  for (const auto& f : s.files) got.insert(f.Path());
  EXPECT_EQ(got, expected);

  // A zero-byte deleted file has no clusters to read, so it must come back with Resident set and
  // the note explaining that only the name returns.
  const found::File* empty = FindFile(s.files, "Docs\\Empty File.dat");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Resident != nullptr);
  EXPECT_EQ(empty->Note,
            "This file was empty (0 bytes) when it was deleted: only its name comes back.");
}

// The live scan must report each live file under its written path, with source partition, good
// chance and bytes that read back exactly.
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

// A boot sector field out of range sends the reader to the backup, which
// lists what the intact volume lists; with the backup spoilt the same way
// the volume is refused with the reason.
TEST_P(RealVolume, BootSectorFieldsOutOfRangeTurnToTheBackup) {
  // Only FAT32 and exFAT keep a backup boot sector, so FAT12 and FAT16 are skipped.
  const std::string kind = GetParam().kind;
  if (kind != "FAT32" && kind != "exFAT") GTEST_SKIP() << "no backup boot sector";
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  // Each case writes little-endian bytes at the boot sector offset of the field its label names,
  // pushing that one field out of range.
  const std::vector<Case> cases =
      kind == "FAT32" ? std::vector<Case>{{"reserved sectors 65535", 14, {0xFF, 0xFF}},
                                          {"FAT count 255", 16, {0xFF}},
                                          {"FAT count 3", 16, {3}},
                                          {"root cluster past the end", 44, {0xF0, 0xFF, 0xFF, 0x0F}}}
                      : std::vector<Case>{{"cluster heap offset 0xFFFFFFFF", 88, {0xFF, 0xFF, 0xFF, 0xFF}},
                                          {"FAT past the heap", 80, {0x00, 0x00, 0x10, 0x00}},
                                          {"root cluster past the end", 96, {0xF0, 0xFF, 0xFF, 0xFF}},
                                          {"FAT count 3", 110, {3}}};
  // The intact scan gives the list each spoilt copy must still produce through the backup.
  auto intact = ScanImage(image_);
  ASSERT_TRUE(intact.status);
  std::set<std::string> want;
  for (const auto& f : intact.files) want.insert(f.Path());
  ASSERT_FALSE(want.empty());
  // FAT32 keeps its backup boot sector at sector 6 and exFAT its backup boot region at sector 12;
  // with 512-byte sectors these are bytes 3072 and 6144.
  const int64_t backup = kind == "FAT32" ? 6 * 512 : 12 * 512;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh copy in its own temp dir, so one case's patches never carry into the
    // next.
    fixtures::TempDir dir;
    std::string copy = (dir.path() / "v.img").string();
    std::filesystem::copy_file(image_, copy);
    // Opening with both in and out edits the copy in place without truncating it.
    auto patch = [&](int64_t off) {
      std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(off);
      f.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    };
    patch(int64_t(c.at));
    auto s = ScanImage(copy);
    ASSERT_TRUE(s.status) << s.status.error().text();
    std::set<std::string> got;
    for (const auto& f : s.files) got.insert(f.Path());
    EXPECT_EQ(got, want);
    auto troubles = s.vol->Troubles();
    ASSERT_FALSE(troubles.empty());
    EXPECT_NE(troubles[0].log.find("the backup boot sector at byte"), std::string::npos) << troubles[0].log;

    // The same field is spoilt in the backup at the same relative offset, so neither boot sector
    // is usable and the open must fail with a reason that mentions damage.
    patch(backup + int64_t(c.at));
    auto refused = ScanImage(copy);
    ASSERT_FALSE(refused.status);
    EXPECT_NE(refused.status.error().text().find("damaged"), std::string::npos) << refused.status.error().text();
  }
}

// Creates one instance per entry in kCases, named by its kind, so each test name ends in FAT12,
// FAT16, FAT32 or exFAT.
INSTANTIATE_TEST_SUITE_P(Kinds, RealVolume, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.kind; });

}  // namespace
