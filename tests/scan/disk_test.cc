// Whole-disk scans of disks partitioned by sfdisk and sgdisk, holding an NTFS
// volume (mkntfs, ntfs-3g) and a FAT32 volume (mkfs.vfat, mtools): tables
// with logical partitions, GPT with a damaged primary header, a wiped table
// whose partitions are found by their boot sectors, a disk without a table,
// and a disk that fails reads in the middle.
#include <gtest/gtest.h>

#include "found/content.h"
#include "scan/fake_device.h"
#include "scan/images.h"

namespace {

using namespace scantest;

const std::string kNtfsName = "Partition 1 (NTFS, 32 MB)";
const std::string kFatName = "Partition 2 (FAT32, 40 MB)";

class DiskScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fixtures::HaveNtfsTools() || !fixtures::HaveTool("sfdisk") || !fixtures::HaveTool("sgdisk") ||
        !fixtures::HaveTool("mkfs.vfat") || !fixtures::HaveTool("mcopy"))
      return;
    ntfs_ = StandardNtfs().release();
    fatDir_ = new fixtures::TempDir;
    fat_ = *fatDir_ / "fat32.img";
    if (!MakeFat32(fat_, 40 * MiB)) fat_.clear();
  }
  static void TearDownTestSuite() {
    delete ntfs_;
    delete fatDir_;
    ntfs_ = nullptr;
    fatDir_ = nullptr;
  }
  void SetUp() override {
    if (!ntfs_) GTEST_SKIP() << "needs mkntfs, ntfs-3g, sfdisk, sgdisk, mkfs.vfat and mtools";
    ASSERT_TRUE(ntfs_->ok()) << ntfs_->error();
    ASSERT_FALSE(fat_.empty());
    disk_ = dir_ / "disk.img";
    MakeSparseFile(disk_, 128 * MiB);
  }

  // MBR: NTFS at 1 MiB; an extended partition at 35 MiB whose logical
  // partition holds FAT32 at 36 MiB; data left in the gap and after the end.
  void mbrDisk() {
    auto r = fixtures::Run("printf 'label: dos\\nstart=2048, size=65536, type=7\\n"
                           "start=71680, size=86016, type=5\\nstart=73728, size=81920, type=c\\n' | sfdisk -q " +
                           disk_);
    ASSERT_EQ(r.code, 0) << r.out;
    CopyInto(ntfs_->path(), disk_, 1 * MiB);
    CopyInto(fat_, disk_, 36 * MiB);
    Patch(disk_, 34 * MiB, BMP(8 * KiB, 77));
    Patch(disk_, 100 * MiB, BMP(8 * KiB, 78));
  }

  static vol::Drive disk() {
    vol::Drive d;
    d.ID = "img:2";
    d.Kind = "disk";
    return d;
  }
  std::shared_ptr<scan::Scan> scanDisk(bool deep, LogLines* log = nullptr, vol::DevicePtr dev = nullptr) {
    scan::Options o;
    o.Deep = deep;
    return ScanToEnd(disk(), dev ? dev : OpenImage(disk_), o, log ? log->fn() : nullptr);
  }
  // The file's bytes read through its extents on the disk.
  std::vector<uint8_t> contentOf(const found::File& f) {
    auto dev = OpenImage(disk_);
    auto r = found::Content(dev.get(), f);
    if (!r) return {};
    std::vector<uint8_t> b(size_t(f.Size));
    (void)(*r)->ReadAt(b, 0);
    return b;
  }
  static bool deepAt(const std::vector<found::FilePtr>& files, int64_t off, const std::string& chance) {
    for (auto& f : files)
      if (f->Source == found::Source::Deep && f->Extents[0].Off == off) return found::TextOf(f->Chance) == chance;
    return false;
  }

  static fixtures::NtfsImage* ntfs_;
  static fixtures::TempDir* fatDir_;
  static std::string fat_;
  fixtures::TempDir dir_;
  std::string disk_;
};
fixtures::NtfsImage* DiskScan::ntfs_ = nullptr;
fixtures::TempDir* DiskScan::fatDir_ = nullptr;
std::string DiskScan::fat_;

TEST_F(DiskScan, MBRWithLogicalPartitionListsEachUnderItsName) {
  mbrDisk();
  LogLines log;
  auto s = scanDisk(true, &log);
  scan::Progress p = s->Progress();
  ASSERT_EQ(p.Phase, "done") << p.Error;
  EXPECT_TRUE(p.QuickEnd);
  EXPECT_FALSE(p.DeepAll);
  EXPECT_EQ(p.Notice, "");
  EXPECT_EQ(p.Done, p.Total);
  EXPECT_TRUE(log.has("Disk: " + kNtfsName + " at 1048576, 33554432 bytes"));
  EXPECT_TRUE(log.has("Disk: " + kFatName + " at 37748736, 41943040 bytes"));

  auto files = ListOf(*s);
  found::FilePtr old = Named(files, kNtfsName + "\\docs\\old.txt");
  ASSERT_TRUE(old);
  EXPECT_EQ(found::TextOf(old->Source), "deleted");
  EXPECT_EQ(contentOf(*old), ntfs_->find("docs\\old.txt")->data);  // extents are disk offsets
  EXPECT_FALSE(Named(files, kNtfsName + "\\keep.txt"));             // live files of listed partitions stay out
  int fatDeleted = 0;
  for (auto& f : files) fatDeleted += f->Dir.starts_with(kFatName) && f->Source == found::Source::Deleted;
  EXPECT_GE(fatDeleted, 2);
  EXPECT_FALSE(Named(files, kFatName + "\\keep.txt"));

  // The gap and the space after the last partition are carved; nothing rates them.
  EXPECT_TRUE(deepAt(files, 34 * MiB, "unknown"));
  EXPECT_TRUE(deepAt(files, 100 * MiB, "unknown"));
  // The deleted BMP the NTFS scan listed is not carved again.
  found::FilePtr bmp = Named(files, kNtfsName + "\\pics\\pic.bmp");
  ASSERT_TRUE(bmp);
  for (auto& f : files) {
    EXPECT_FALSE(f->Source == found::Source::Deep && f->Extents[0].Off == bmp->Extents[0].Off);
  }
}

TEST_F(DiskScan, GPTWithDamagedPrimaryHeaderUsesTheBackup) {
  auto r = fixtures::Run("sgdisk -n 1:2048:+32M -t 1:0700 -n 2:0:+40M -t 2:0700 " + disk_);
  ASSERT_EQ(r.code, 0) << r.out;
  CopyInto(ntfs_->path(), disk_, 1 * MiB);
  CopyInto(fat_, disk_, 33 * MiB);
  Patch(disk_, 512, std::vector<uint8_t>(512));
  auto s = scanDisk(false);
  ASSERT_EQ(s->Progress().Phase, "done");
  EXPECT_EQ(s->Progress().Notice, "");
  auto files = ListOf(*s);
  EXPECT_TRUE(Named(files, kNtfsName + "\\docs\\new.txt"));
  bool fat = false;
  for (auto& f : files) fat |= f->Dir.starts_with(kFatName);
  EXPECT_TRUE(fat);
}

TEST_F(DiskScan, WipedTableFindsLostPartitionsWithTheirLiveFiles) {
  mbrDisk();
  Patch(disk_, 0, std::vector<uint8_t>(512));
  Patch(disk_, 35 * MiB, std::vector<uint8_t>(512));  // the EBR
  auto s = scanDisk(false);
  scan::Progress p = s->Progress();
  ASSERT_EQ(p.Phase, "done") << p.Error;
  EXPECT_EQ(p.Notice, "2 lost partition(s) found: their files are listed with their names and folders "
                      "under \"Lost partition\".");
  auto files = ListOf(*s);
  const std::string ntfs = "Lost partition 1 (NTFS, 32 MB)", fat = "Lost partition 2 (FAT32, 40 MB)";
  found::FilePtr keep = Named(files, ntfs + "\\keep.txt");
  ASSERT_TRUE(keep);
  EXPECT_EQ(found::TextOf(keep->Source), "partition");
  EXPECT_EQ(contentOf(*keep), ntfs_->find("keep.txt")->data);
  EXPECT_EQ(found::TextOf(Named(files, ntfs + "\\docs\\old.txt")->Source), "deleted");
  found::FilePtr notes = Named(files, fat + "\\docs\\notes.txt");
  ASSERT_TRUE(notes);
  EXPECT_EQ(found::TextOf(notes->Source), "partition");
  EXPECT_EQ(contentOf(*notes), fixtures::RandomBytes(30 * KiB, 10));
}

TEST_F(DiskScan, VolumeWithoutTableIsPartitionOne) {
  auto s = scanDisk(false, nullptr, OpenImage(fat_));
  ASSERT_EQ(s->Progress().Phase, "done");
  EXPECT_EQ(s->Progress().FS, "FAT32");
  auto files = ListOf(*s);
  ASSERT_FALSE(files.empty());
  for (auto& f : files) EXPECT_TRUE(f->Dir.starts_with("Partition 1 (FAT32, 40 MB)")) << f->Dir;
}

TEST_F(DiskScan, EmptyDiskIsCarvedWhole) {
  Patch(disk_, 3 * MiB, BMP(8 * KiB, 1));
  auto s = scanDisk(true);
  scan::Progress p = s->Progress();
  ASSERT_EQ(p.Phase, "done");
  EXPECT_TRUE(p.DeepAll);
  EXPECT_EQ(p.Total, 128 * MiB);
  EXPECT_EQ(p.Done, 128 * MiB);
  auto files = ListOf(*s);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]->Extents[0].Off, 3 * MiB);
}

TEST_F(DiskScan, ReadErrorsInTheMiddleLoseOnlyWhatCannotBeRead) {
  mbrDisk();
  auto dev = std::make_shared<FakeDevice>(Slurp(disk_));
  dev->bad = {{50 * MiB, 51 * MiB}, {99 * MiB, 101 * MiB}};  // FAT data, and the data after the end
  auto s = scanDisk(true, nullptr, dev);
  scan::Progress p = s->Progress();
  ASSERT_EQ(p.Phase, "done") << p.Error;
  EXPECT_EQ(p.Done, p.Total);
  auto files = ListOf(*s);
  EXPECT_TRUE(Named(files, kNtfsName + "\\docs\\old.txt"));
  EXPECT_TRUE(deepAt(files, 34 * MiB, "unknown"));
  EXPECT_FALSE(deepAt(files, 100 * MiB, "unknown"));
}

}  // namespace
