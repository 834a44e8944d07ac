// Damaged boot sectors and MFT records with intact copies, and an image cut
// short, on real volumes (damage.h).
#include <filesystem>

#include "scan/damage.h"

namespace {

using namespace scantest;

TEST_F(NtfsDamage, AnImageCutShortListsTheRecordsItHolds) {
  // A dying disk's image that stopped after the MFT: the bitmap and most
  // data are missing, the records are there.
  std::vector<uint8_t> all = Slurp(copy_);
  // 256 KiB past the MFT's start keeps the records but drops the bitmap and most data.
  const int64_t cut = mft_ + 256 * KiB;
  ASSERT_LT(cut, int64_t(all.size()));
  fixtures::WriteFile(dir_ / "cut.img", std::vector<uint8_t>(all.begin(), all.begin() + cut));
  LogLines log;
  auto s = scanOf(dir_ / "cut.img", &log);
  ASSERT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
  EXPECT_EQ(s->Progress().FS, "NTFS");
  // Every deleted file is listed by name; data past the cut is "lost",
  // data before it "unknown" (the map is gone), resident data whole.
  Outcome o = Check(*s, deleted_);
  Report("image cut after the MFT", o, deleted_.size());
  EXPECT_EQ(o.named, int(deleted_.size()));
  for (const auto& f : ListOf(*s)) {
    // Resident and empty files have no clusters to rate, and only deleted files are checked.
    if (f->Source != found::Source::Deleted || f->Size == 0 || f->Resident) continue;
    bool past = false;
    // An extent counts as past the cut when it ends beyond it, even if it starts before it.
    for (const auto& e : f->Extents) past = past || e.Off + e.Len > cut;
    EXPECT_EQ(found::TextOf(f->Chance), past ? "lost" : "unknown") << f->Path();
  }
  EXPECT_NE(s->Progress().Notice.find("The cluster map of this drive could not be read"), std::string::npos);
}

TEST_F(NtfsDamage, ABrokenBootSectorIsReplacedByItsBackup) {
  // Zeroing sector 0 removes the signature, so detection must fall back to the backup boot sector.
  Patch(copy_, 0, std::vector<uint8_t>(512, 0));
  LogLines log;
  auto s = scanOf(copy_, &log);
  ASSERT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
  EXPECT_EQ(s->Progress().FS, "NTFS");
  Outcome o = Check(*s, deleted_);
  Report("zeroed boot sector", o, deleted_.size());
  EXPECT_EQ(o.named, int(deleted_.size()));
  EXPECT_EQ(o.identical, o.named);
  EXPECT_EQ(o.notice, "The boot sector of this drive is damaged, so its backup copy was used.");
  EXPECT_TRUE(log.has("NTFS: not an NTFS volume; the backup boot sector at byte "));
}

TEST_F(NtfsDamage, ADamagedFirstMftRecordIsReadFromTheMirror) {
  // Without a mirror this test would exercise nothing, so a zero mirror position fails early.
  ASSERT_GT(mirr_, 0);
  // Filling record 0 with 0xEE destroys its signature, which the log reports as "not a file
  // record".
  Patch(copy_, mft_, std::vector<uint8_t>(1024, 0xEE));
  LogLines log;
  auto s = scanOf(copy_, &log);
  ASSERT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
  EXPECT_EQ(s->Progress().FS, "NTFS");
  Outcome o = Check(*s, deleted_);
  Report("damaged MFT record 0", o, deleted_.size());
  EXPECT_EQ(o.named, int(deleted_.size()));
  EXPECT_EQ(o.identical, o.named);
  EXPECT_EQ(o.notice, "The first record of the master file table is damaged, so its copy was used.");
  EXPECT_TRUE(log.has("NTFS: the master file table is damaged: not a file record; the copy in $MFTMirr"));
}

TEST_F(FatDamage, ABrokenBootSectorIsReplacedByItsBackup) {
  Patch(path_, 0, std::vector<uint8_t>(512, 0));
  LogLines log;
  auto s = scanOf(path_, log);
  ASSERT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
  EXPECT_EQ(s->Progress().FS, "FAT32");
  Outcome o = Check(*s, deleted_);
  Report("FAT32 zeroed boot sector", o, deleted_.size());
  EXPECT_EQ(o.named, 2);
  EXPECT_EQ(o.identical, 2);
  EXPECT_EQ(o.notice, "The boot sector of this drive is damaged, so its backup copy was used.");
  // Byte 3072 is sector 6 for 512-byte sectors.
  EXPECT_TRUE(log.has("FAT32: not a FAT volume; the backup boot sector at byte 3072 was used"));
}

TEST(ExFatDamage, TheBackupBootRegionIsUsedOnlyWhenItsChecksumHolds) {
  const fixtures::PreparedSet& set = fixtures::Prepared("scan-exfat");  // an empty 16 MiB volume
  if (!set.skip.empty()) GTEST_SKIP() << set.skip;
  ASSERT_EQ(set.error, "");
  fixtures::TempDir dir;
  std::filesystem::copy_file(set.file("exfat.img"), dir / "ex.img");
  Patch(dir / "ex.img", 0, std::vector<uint8_t>(512, 0));
  LogLines log;
  auto s = ScanToEnd(volume(), OpenImage(dir / "ex.img"), {}, log.fn());
  EXPECT_EQ(s->Progress().FS, "exFAT");
  EXPECT_EQ(s->Progress().Notice, "The boot sector of this drive is damaged, so its backup copy was used.");
  // Byte 6144 is sector 12, where the exFAT backup boot region starts.
  EXPECT_TRUE(log.has("exFAT: not a FAT volume; the backup boot sector at byte 6144 was used"));

  // A backup whose checksum does not hold is not trusted.
  Patch(dir / "ex.img", 12 * 512 + 2 * 512 + 7, {0x5A});
  // No log is needed here. Only the outcome is checked: no file system and the matching notice.
  s = ScanToEnd(volume(), OpenImage(dir / "ex.img"), {}, nullptr);
  EXPECT_EQ(s->Progress().FS, "");
  EXPECT_TRUE(s->Progress().Notice.starts_with("No file system was recognized"));
}

}  // namespace
