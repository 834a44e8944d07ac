// Scans of real volumes with the damage failing drives and cut-short images
// have: read errors from the kernel (the FUSE fault file system), damaged
// boot sectors and MFT records with intact copies, a FAT sector gone from
// one copy or from both. Each says what it lists, whether the files come
// back byte for byte, and what the notice and the log tell.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/fat_image.h"
#include "fixtures/faultfs.h"
#include "found/content.h"
#include "scan/images.h"
#include "scan/scanning.h"

namespace {

using namespace scantest;

vol::Drive volume() {
  vol::Drive d;
  d.ID = "img:1";
  d.Kind = "volume";
  return d;
}

// What a scan gives of the deleted files the test made: how many it lists
// under their names, how many of those read back byte for byte, and their
// chances.
struct Outcome {
  int named = 0;
  int identical = 0;
  std::map<std::string, std::string> chance;  // path -> chance
  std::string notice;
};

Outcome Check(const scan::Scan& s, const std::map<std::string, std::vector<uint8_t>>& deleted) {
  Outcome o;
  o.notice = s.Progress().Notice;
  auto files = ListOf(s);
  for (const auto& [path, data] : deleted) {
    found::FilePtr f = Named(files, path);
    if (!f) continue;
    o.named++;
    o.chance[path] = found::TextOf(f->Chance);
    auto c = found::Content(s.Dev.get(), *f);
    if (!c) continue;
    std::vector<uint8_t> got(data.size());
    if (!vol::ReadFull(**c, got, 0) && got == data) o.identical++;
  }
  return o;
}

void Report(const char* what, const Outcome& o, size_t of) {
  std::printf("[ damage ] %s: %d of %zu deleted files named, %d byte-identical\n", what, o.named, of,
              o.identical);
}

class NtfsDamage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fixtures::HaveNtfsTools()) return;
    img_ = StandardNtfs().release();
  }
  static void TearDownTestSuite() {
    delete img_;
    img_ = nullptr;
  }
  void SetUp() override {
    if (!img_) GTEST_SKIP() << "needs mkntfs, ntfs-3g and /dev/fuse";
    ASSERT_TRUE(img_->ok()) << img_->error();
    copy_ = dir_ / "volume.img";
    ASSERT_EQ(fixtures::Run("cp --sparse=always " + img_->path() + " " + copy_).code, 0);
    for (const auto& [path, e] : img_->files())
      if (e.deleted && !e.dir) deleted_[path] = e.data;
    std::vector<uint8_t> boot(512);
    ASSERT_FALSE(vol::ReadFull(*OpenImage(copy_), boot, 0));
    cluster_ = int64_t(base::U16le(boot, 11)) * boot[13];
    mft_ = int64_t(base::U64le(boot, 48)) * cluster_;
    mirr_ = int64_t(base::U64le(boot, 56)) * cluster_;
  }

  std::shared_ptr<scan::Scan> scanOf(const std::string& path, LogLines* log = nullptr) {
    return ScanToEnd(volume(), OpenImage(path), {}, log ? log->fn() : nullptr);
  }

  static fixtures::NtfsImage* img_;
  fixtures::TempDir dir_;
  std::string copy_;
  std::map<std::string, std::vector<uint8_t>> deleted_;
  int64_t cluster_ = 0, mft_ = 0, mirr_ = 0;
};
fixtures::NtfsImage* NtfsDamage::img_ = nullptr;

TEST_F(NtfsDamage, AnUnreadableMftSectorCostsOnlyTheRecordInIt) {
  // The record of one deleted file, and one sector of it failing.
  auto clean = scanOf(copy_);
  found::FilePtr victim = Named(ListOf(*clean), "docs\\old.txt");
  ASSERT_TRUE(victim);
  const uint64_t at = uint64_t(mft_ + victim->Record * 1024);
  fixtures::FaultFs ffs(copy_, {{at, at + 512}});
  if (!ffs.ok()) GTEST_SKIP() << ffs.why();

  LogLines log;
  auto s = scanOf(ffs.Path(), &log);
  ASSERT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
  Outcome o = Check(*s, deleted_);
  Report("one bad MFT sector", o, deleted_.size());
  EXPECT_EQ(o.named, int(deleted_.size()) - 1);
  EXPECT_EQ(o.identical, o.named);
  EXPECT_FALSE(o.chance.count("docs\\old.txt"));
  EXPECT_NE(o.notice.find("1 record(s) of the master file table could not be read"), std::string::npos)
      << o.notice;
  EXPECT_TRUE(log.has("NTFS: 1 of ")) << "the log names the unreadable records";
}

TEST_F(NtfsDamage, AnUnreadableBitmapLeavesTheFilesListedWithAnUnknownChance) {
  // Record 6 ($Bitmap) cannot be read: the map is gone, the records are not.
  const uint64_t at = uint64_t(mft_ + 6 * 1024);
  fixtures::FaultFs ffs(copy_, {{at, at + 512}});
  if (!ffs.ok()) GTEST_SKIP() << ffs.why();
  LogLines log;
  scan::Options deep;
  deep.Deep = true;
  auto s = ScanToEnd(volume(), OpenImage(ffs.Path()), deep, log.fn());
  scan::Progress p = s->Progress();
  ASSERT_EQ(p.Phase, "done") << p.Error;
  EXPECT_EQ(p.FS, "NTFS");
  EXPECT_TRUE(p.DeepAll) << "without a map the deep scan searches everything";
  Outcome o = Check(*s, deleted_);
  Report("unreadable $Bitmap", o, deleted_.size());
  EXPECT_EQ(o.named, int(deleted_.size()));
  EXPECT_EQ(o.identical, o.named);
  for (const auto& [path, chance] : o.chance) EXPECT_EQ(chance, "unknown") << path;
  EXPECT_NE(o.notice.find("The cluster map of this drive could not be read"), std::string::npos) << o.notice;
  EXPECT_TRUE(log.has("NTFS: the cluster bitmap could not be read"));
}

TEST_F(NtfsDamage, AnImageCutShortListsTheRecordsItHolds) {
  // A dying disk's image that stopped after the MFT: the bitmap and most
  // data are missing, the records are there.
  std::vector<uint8_t> all = Slurp(copy_);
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
    if (f->Source != found::Source::Deleted || f->Size == 0 || f->Resident) continue;
    bool past = false;
    for (const auto& e : f->Extents) past = past || e.Off + e.Len > cut;
    EXPECT_EQ(found::TextOf(f->Chance), past ? "lost" : "unknown") << f->Path();
  }
  EXPECT_NE(s->Progress().Notice.find("The cluster map of this drive could not be read"), std::string::npos);
}

TEST_F(NtfsDamage, ABrokenBootSectorIsReplacedByItsBackup) {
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
  ASSERT_GT(mirr_, 0);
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

// A FAT32 volume with two FATs; its deleted files and their bytes.
class FatDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fixtures::HaveTool("mkfs.vfat") || !fixtures::HaveTool("mcopy")) GTEST_SKIP() << "needs dosfstools and mtools";
    path_ = dir_ / "fat.img";
    ASSERT_EQ(MakeFat32(path_, 40 * MiB), "");
    // Deleted short entries lose their first letter.
    deleted_ = {{"docs\\_one.txt", fixtures::RandomBytes(30 * KiB, 11)},
                {"_hoto.jpg", fixtures::RandomBytes(60 * KiB, 12)}};
    std::vector<uint8_t> boot(512);
    ASSERT_FALSE(vol::ReadFull(*OpenImage(path_), boot, 0));
    int64_t bps = base::U16le(boot, 11);
    fat_ = base::U16le(boot, 14) * bps;
    fatBytes_ = int64_t(base::U32le(boot, 36)) * bps;
    ASSERT_EQ(boot[16], 2);
  }
  std::shared_ptr<scan::Scan> scanOf(const std::string& path, LogLines& log) {
    return ScanToEnd(volume(), OpenImage(path), {}, log.fn());
  }

  fixtures::TempDir dir_;
  std::string path_;
  std::map<std::string, std::vector<uint8_t>> deleted_;
  int64_t fat_ = 0, fatBytes_ = 0;
};

TEST_F(FatDamage, AnUnreadableFatSectorIsReadFromTheOtherCopy) {
  // The first 4 KiB of a FAT hold the entries of every file here (512-byte
  // clusters, 4 bytes an entry).
  const uint64_t at = uint64_t(fat_), n = 4096;
  struct Case {
    const char* name;
    std::vector<fixtures::FaultFs::Range> bad;
    const char* chance;
    const char* notice;
    const char* log;
  } cases[] = {
      {"first copy", {{at, at + n}}, "good",
       "Part of the file allocation table could not be read, so its other copy was used.",
       "FAT32: 8 sector(s) of the first FAT unreadable (first at FAT byte 0); read from another copy"},
      {"both copies", {{at, at + n}, {at + uint64_t(fatBytes_), at + uint64_t(fatBytes_) + n}}, "unknown",
       "Part of the file allocation table could not be read, so whether the space of some files was reused "
       "is unknown.",
       "FAT32: 8 sector(s) of the FAT unreadable in every copy (first at FAT byte 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::FaultFs ffs(path_, c.bad);
    if (!ffs.ok()) GTEST_SKIP() << ffs.why();
    LogLines log;
    auto s = scanOf(ffs.Path(), log);
    ASSERT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
    Outcome o = Check(*s, deleted_);
    Report(c.name, o, deleted_.size());
    EXPECT_EQ(o.named, 2);
    EXPECT_EQ(o.identical, 2);
    for (const auto& [path, chance] : o.chance) EXPECT_EQ(chance, c.chance) << path;
    EXPECT_EQ(o.notice, c.notice);
    EXPECT_TRUE(log.has(c.log));
  }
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
  EXPECT_TRUE(log.has("FAT32: not a FAT volume; the backup boot sector at byte 3072 was used"));
}

TEST(ExFatDamage, TheBackupBootRegionIsUsedOnlyWhenItsChecksumHolds) {
  if (!fixtures::HaveTool("mkfs.exfat")) GTEST_SKIP() << "needs exfatprogs";
  fixtures::TempDir dir;
  MakeSparseFile(dir / "ex.img", 16 * MiB);
  ASSERT_EQ(fixtures::Run("mkfs.exfat " + (dir / "ex.img")).code, 0);
  Patch(dir / "ex.img", 0, std::vector<uint8_t>(512, 0));
  LogLines log;
  auto s = ScanToEnd(volume(), OpenImage(dir / "ex.img"), {}, log.fn());
  EXPECT_EQ(s->Progress().FS, "exFAT");
  EXPECT_EQ(s->Progress().Notice, "The boot sector of this drive is damaged, so its backup copy was used.");
  EXPECT_TRUE(log.has("exFAT: not a FAT volume; the backup boot sector at byte 6144 was used"));

  // A backup whose checksum does not hold is not trusted.
  Patch(dir / "ex.img", 12 * 512 + 2 * 512 + 7, {0x5A});
  s = ScanToEnd(volume(), OpenImage(dir / "ex.img"), {}, nullptr);
  EXPECT_EQ(s->Progress().FS, "");
  EXPECT_TRUE(s->Progress().Notice.starts_with("No file system was recognized"));
}

TEST(ExFatDamage, AnUnreadableAllocationBitmapLeavesTheFilesListedWithAnUnknownChance) {
  if (!fixtures::FatImage::Available("exFAT")) GTEST_SKIP() << "needs exfatprogs, exfat-fuse and root";
  fixtures::FatImage img("exFAT", 16 * MiB);
  std::map<std::string, std::vector<uint8_t>> deleted = {{"docs\\one.bin", fixtures::RandomBytes(30 * KiB, 21)},
                                                         {"two.bin", fixtures::RandomBytes(60 * KiB, 22)}};
  img.Write("docs/one.bin", deleted["docs\\one.bin"]);
  img.Write("two.bin", deleted["two.bin"]);
  img.Write("kept.bin", fixtures::RandomBytes(20 * KiB, 23));
  img.Remove("docs/one.bin");
  img.Remove("two.bin");
  img.Close();
  ASSERT_TRUE(img.ok()) << img.Error();

  // The bitmap's first cluster, from the root folder's bitmap entry.
  std::vector<uint8_t> all = Slurp(img.Path());
  const int64_t heap = int64_t(base::U32le(all, 88)) << all[108];
  const int64_t cluster = int64_t(1) << (all[108] + all[109]);
  const int64_t root = heap + (int64_t(base::U32le(all, 96)) - 2) * cluster;
  int64_t bitmap = -1;
  for (int64_t at = root; at < root + cluster && bitmap < 0; at += 32)
    if (all[size_t(at)] == 0x81) bitmap = heap + (int64_t(base::U32le(all, size_t(at + 20))) - 2) * cluster;
  ASSERT_GT(bitmap, 0);
  fixtures::FaultFs ffs(img.Path(), {{uint64_t(bitmap), uint64_t(bitmap) + 512}});
  if (!ffs.ok()) GTEST_SKIP() << ffs.why();

  LogLines log;
  auto s = ScanToEnd(volume(), OpenImage(ffs.Path()), {}, log.fn());
  ASSERT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
  EXPECT_EQ(s->Progress().FS, "exFAT");
  Outcome o = Check(*s, deleted);
  Report("exFAT unreadable allocation bitmap", o, deleted.size());
  EXPECT_EQ(o.named, 2);
  EXPECT_EQ(o.identical, 2);
  for (const auto& [path, chance] : o.chance) EXPECT_EQ(chance, "unknown") << path;
  EXPECT_NE(o.notice.find("Part of the allocation bitmap could not be read"), std::string::npos) << o.notice;
  // The whole bitmap lies in its first cluster here: all of it is unread.
  const std::string bytes = std::to_string((base::U32le(all, 92) + 7) / 8);
  EXPECT_TRUE(log.has("exFAT: " + bytes + " of " + bytes +
                      " byte(s) of the allocation bitmap unreadable (first at bitmap byte 0)"));
}

}  // namespace
