// The journal as the kernel wrote it: our reading of the log against
// debugfs's, a volume scanned while still mounted, the notices when the
// journal cannot help, and an ext volume found as a lost partition.
#include <gtest/gtest.h>
#include <unistd.h>  // the images are made through Linux loop mounts

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "ext_image.h"
#include "scan/partitions.h"
#include "scan/probes.h"
#include "scanned.h"

namespace extfs_test {
namespace {

using fixtures::RandomBytes;

// Some files written and deleted in separate transactions.
void Churn(ExtImage& img) {
  img.Write("a/one.bin", RandomBytes(50000, 1));
  img.Write("a/two.txt", RandomBytes(700, 2));
  img.Write("keep.txt", RandomBytes(900, 3));
  img.Sync();
  img.Remove("a/one.bin");
  img.Sync();
  img.Remove("a");
  img.Sync();
}

// (volume block, journal block) of every copy "debugfs logdump -a -O" lists.
std::set<std::pair<uint64_t, uint64_t>> DebugfsCopies(ExtImage& img) {
  std::set<std::pair<uint64_t, uint64_t>> out;
  std::istringstream in(img.Run("debugfs -R 'logdump -a -O' " + ExtImage::q(img.Path())));
  std::regex re(R"(FS block (\d+) logged at journal block (\d+))");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, re)) out.insert({std::stoull(m[1]), std::stoull(m[2])});
  return out;
}

TEST(RealJournal, CopiesMatchDebugfsLogdump) {
  if (!ExtImage::Available()) GTEST_SKIP() << "needs root and e2fsprogs";
  struct Case {
    const char* type;
    const char* opts;
  };
  const Case cases[] = {{"ext4", "-b 4096"}, {"ext4", "-b 1024 -O ^metadata_csum,^64bit"}, {"ext3", "-b 4096"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.opts);
    ExtImage img(c.type, c.opts, 64);
    Churn(img);
    img.Unmount();
    ASSERT_EQ(img.Error(), "");
    auto dev = vol::FileDevice::Open(img.Path());
    ASSERT_TRUE(dev);
    auto v = extfs::Volume::Open(*dev, (*dev)->Size());
    ASSERT_TRUE(v) << v.error().text();
    const extfs::Journal* j = (*v)->journal();
    ASSERT_NE(j, nullptr);
    std::set<std::pair<uint64_t, uint64_t>> ours;
    for (const auto& [block, list] : j->all())
      for (const auto& copy : list) ours.insert({block, copy.pos});
    auto theirs = DebugfsCopies(img);
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(ours, theirs);
  }
}

TEST(RealJournal, ScannedWhileMounted) {
  if (!ExtImage::Available()) GTEST_SKIP() << "needs root and e2fsprogs";
  ExtImage img("ext4", "-b 4096", 64);
  Churn(img);
  ASSERT_EQ(img.Error(), "");
  // Still mounted: the log is live and not all of it written back yet.
  {
    auto dev = vol::FileDevice::Open(img.Path());
    ASSERT_TRUE(dev);
    auto v = extfs::Volume::Open(*dev, (*dev)->Size());
    ASSERT_TRUE(v);
    ASSERT_NE((*v)->journal(), nullptr);
    EXPECT_NE((*v)->journal()->super().start, 0u);
  }
  Scanned s = ScanImage(img.Path());
  ASSERT_EQ(s.error, "");
  auto found = s.byPath();
  for (const auto& [path, data] : img.Deleted()) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(found.contains(path));
    EXPECT_TRUE(ReadBack(s.dev.get(), *found[path]) == data);
  }
  EXPECT_FALSE(found.contains("keep.txt"));
}

TEST(RealJournal, NoticesWhenTheJournalCannotHelp) {
  if (!ExtImage::Available()) GTEST_SKIP() << "needs root and e2fsprogs";
  {
    SCOPED_TRACE("ext2 deleted by today's kernel: the block map is cleared");
    ExtImage img("ext2", "-b 4096", 32);
    Churn(img);
    img.Unmount();
    Scanned s = ScanImage(img.Path());
    ASSERT_EQ(s.error, "");
    EXPECT_TRUE(s.files.empty());
    EXPECT_TRUE(s.noticed(extfs::kNoticeNoJournal));
  }
  {
    SCOPED_TRACE("ext4 whose journal was made again after the deletion");
    ExtImage img("ext4", "-b 4096", 32);
    Churn(img);
    img.Unmount();
    img.Run("tune2fs -O ^has_journal " + ExtImage::q(img.Path()) + " && tune2fs -O has_journal " +
            ExtImage::q(img.Path()));
    Scanned s = ScanImage(img.Path());
    ASSERT_EQ(s.error, "");
    EXPECT_TRUE(s.files.empty());
    EXPECT_TRUE(s.noticed(extfs::kNoticeJournalGone));
  }
}

TEST(RealJournal, LostPartitionIsFoundAndListsItsLiveFiles) {
  if (!ExtImage::Available()) GTEST_SKIP() << "needs root and e2fsprogs";
  ExtImage img("ext4", "-b 4096", 16);
  Churn(img);
  img.Unmount();
  ASSERT_EQ(img.Error(), "");
  // A disk without a partition table: 3 MiB of zeros, then the volume.
  std::string disk = img.Path() + ".disk";
  img.Run("truncate -s 3M " + ExtImage::q(disk) + " && cat " + ExtImage::q(img.Path()) + " >> " + ExtImage::q(disk));
  scan::UseBootProbes();
  auto dev = vol::FileDevice::Open(disk);
  ASSERT_TRUE(dev);
  // The image listing asks the same probes with the first sector and the
  // device: the volume itself is named ext4, the disk nothing.
  auto vdev = vol::FileDevice::Open(img.Path());
  ASSERT_TRUE(vdev);
  std::vector<uint8_t> sector(512);
  ASSERT_FALSE(vol::ReadFull(**vdev, sector, 0));
  EXPECT_EQ(vol::ProbeBoot(sector, vdev->get(), (*vdev)->Size()).kind, vol::FsKind::Ext4);
  EXPECT_EQ(vol::TextOf(vol::FsKind::Ext4), "ext4");
  EXPECT_EQ(vol::ProbeBoot(sector, dev->get(), (*dev)->Size()).kind, vol::FsKind::None);
  auto parts = scan::findParts(**dev, nullptr, nullptr);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].start, 3 << 20);
  EXPECT_EQ(parts[0].size, 16 << 20);
  EXPECT_EQ(parts[0].fs, vol::FsKind::Ext4);
  EXPECT_FALSE(parts[0].inTable);
  EXPECT_EQ(scan::partName(0, parts[0]), "Lost partition 1 (ext4, 16 MB)");
  Scanned s = ScanImage(img.Path(), true);
  auto found = s.byPath();
  ASSERT_TRUE(found.contains("keep.txt"));
  EXPECT_EQ(found["keep.txt"]->Source, found::Source::Partition);
  EXPECT_TRUE(found["keep.txt"]->Live);
  EXPECT_TRUE(ReadBack(s.dev.get(), *found["keep.txt"]) == img.Live().at("keep.txt"));
  EXPECT_TRUE(found.contains("a/one.bin"));
}

}  // namespace
}  // namespace extfs_test
