// Whole-disk scans of disks partitioned by sfdisk and sgdisk, holding an NTFS
// volume (mkntfs, ntfs-3g) and a FAT32 volume (mkfs.vfat, mtools), made by
// images_prepare.cc: tables with logical partitions, GPT with a damaged
// primary header, a wiped table whose partitions are found by their boot
// sectors, a disk without a table, and a disk that fails reads in the middle.
#include <gtest/gtest.h>

#include "fixtures/prepared.h"
#include "found/content.h"
#include "scan/fake_device.h"
#include "scan/scanning.h"

namespace {

using namespace scantest;

const std::string kNtfsName = "Partition 1 (NTFS, 32 MB)";
const std::string kFatName = "Partition 2 (FAT32, 40 MB)";

class DiskScan : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ = &fixtures::Prepared("scan-disks");
    if (!set_->skip.empty()) GTEST_SKIP() << set_->skip;
    ASSERT_EQ(set_->error, "");
  }

  // The disk image of the set named (read only), scanned by the test.
  void useDisk(const std::string& name) { disk_ = set_->file(name); }
  // The NTFS volume's file as written.
  const std::vector<uint8_t>& written(const std::string& path) {
    static const std::vector<uint8_t> none;
    const fixtures::Entry* e = set_->find(path);
    EXPECT_NE(e, nullptr) << path;
    return e ? e->data : none;
  }

  // MBR: NTFS at 1 MiB; an extended partition at 35 MiB whose logical
  // partition holds FAT32 at 36 MiB; data left in the gap and after the end.
  void mbrDisk() { useDisk("mbr.img"); }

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

  const fixtures::PreparedSet* set_ = nullptr;
  fixtures::TempDir dir_;
  std::string disk_;
};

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
  EXPECT_EQ(p.Scanned, (std::vector<scan::Scanned>{{kNtfsName, 1048576, 33554432, "NTFS", true},
                                                   {kFatName, 37748736, 41943040, "FAT32", true}}));

  auto files = ListOf(*s);
  found::FilePtr old = Named(files, kNtfsName + "\\docs\\old.txt");
  ASSERT_TRUE(old);
  EXPECT_EQ(found::TextOf(old->Source), "deleted");
  EXPECT_EQ(contentOf(*old), written("docs\\old.txt"));  // extents are disk offsets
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
  useDisk("gpt-damaged.img");  // NTFS at 1 MiB, FAT32 at 33 MiB, the primary header wiped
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
  useDisk("mbr-wiped.img");  // mbrDisk() with its MBR and EBR zeroed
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
  EXPECT_EQ(contentOf(*keep), written("keep.txt"));
  EXPECT_EQ(found::TextOf(Named(files, ntfs + "\\docs\\old.txt")->Source), "deleted");
  found::FilePtr notes = Named(files, fat + "\\docs\\notes.txt");
  ASSERT_TRUE(notes);
  EXPECT_EQ(found::TextOf(notes->Source), "partition");
  EXPECT_EQ(contentOf(*notes), fixtures::RandomBytes(30 * KiB, 10));
}

TEST_F(DiskScan, VolumeWithoutTableIsPartitionOne) {
  auto s = scanDisk(false, nullptr, OpenImage(set_->file("fat32.img")));
  ASSERT_EQ(s->Progress().Phase, "done");
  EXPECT_EQ(s->Progress().FS, "FAT32");
  auto files = ListOf(*s);
  ASSERT_FALSE(files.empty());
  for (auto& f : files) EXPECT_TRUE(f->Dir.starts_with("Partition 1 (FAT32, 40 MB)")) << f->Dir;
}

TEST_F(DiskScan, EmptyDiskIsCarvedWhole) {
  disk_ = dir_ / "disk.img";
  ASSERT_TRUE(MakeSparseFile(disk_, 128 * MiB));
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
