// Read errors from the kernel on real volumes, through the FUSE fault file
// system: an MFT sector, the NTFS bitmap, a FAT sector in one copy or both,
// the exFAT allocation bitmap.
#include "fixtures/fat_image.h"
#include "fixtures/faultfs.h"
#include "scan/damage.h"

namespace {

using namespace scantest;

TEST_F(NtfsDamage, AnUnreadableMftSectorCostsOnlyTheRecordInIt) {
  // The record of one deleted file, and one sector of it failing.
  auto clean = scanOf(copy_);
  found::FilePtr victim = Named(ListOf(*clean), "docs\\old.txt");
  ASSERT_TRUE(victim);
  // Byte offset of the victim's record, assuming 1024-byte records laid out contiguously from
  // mft_. For example, record 40 gives mft_ + 40960. Only its first 512 bytes are made to fail.
  const uint64_t at = uint64_t(mft_ + victim->Record * 1024);
  fixtures::FaultFs ffs(copy_, {{at, at + 512}});
  // FaultFs needs FUSE. When it cannot mount, the test is skipped rather than failed.
  if (!ffs.ok()) GTEST_SKIP() << ffs.why();

  LogLines log;
  auto s = scanOf(ffs.Path(), &log);
  ASSERT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
  Outcome o = Check(*s, deleted_);
  Report("one bad MFT sector", o, deleted_.size());
  // Only the victim drops out. Every other deleted record still parses, so the loss is one file,
  // not the table.
  EXPECT_EQ(o.named, int(deleted_.size()) - 1);
  EXPECT_EQ(o.identical, o.named);
  // Check records a chance only for files it finds by name, so the victim has no entry at all.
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
  // A deep scan is asked for so DeepAll can be checked. With no cluster map, nothing can be marked
  // as known space to skip.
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
  // With no map, whether a file's clusters were reused cannot be judged, so every named file must
  // be "unknown" rather than "good".
  for (const auto& [path, chance] : o.chance) EXPECT_EQ(chance, "unknown") << path;
  EXPECT_NE(o.notice.find("The cluster map of this drive could not be read"), std::string::npos) << o.notice;
  EXPECT_TRUE(log.has("NTFS: the cluster bitmap could not be read"));
}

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
    // Each case mounts its own FaultFs over the untouched image, so the two cases do not share
    // faults.
    fixtures::FaultFs ffs(path_, c.bad);
    if (!ffs.ok()) GTEST_SKIP() << ffs.why();
    LogLines log;
    auto s = scanOf(ffs.Path(), log);
    ASSERT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
    Outcome o = Check(*s, deleted_);
    Report(c.name, o, deleted_.size());
    EXPECT_EQ(o.named, 2);
    EXPECT_EQ(o.identical, 2);
    // With one copy left readable, the chains are whole and the chance stays "good". With both
    // copies lost, it falls to "unknown".
    for (const auto& [path, chance] : o.chance) EXPECT_EQ(chance, c.chance) << path;
    EXPECT_EQ(o.notice, c.notice);
    EXPECT_TRUE(log.has(c.log));
  }
}

TEST(ExFatDamage, AnUnreadableAllocationBitmapLeavesTheFilesListedWithAnUnknownChance) {
  if (!fixtures::FatImage::Available("exFAT")) GTEST_SKIP() << "needs exfatprogs, exfat-fuse and root";
  fixtures::FatImage img("exFAT", 16 * MiB);
  std::map<std::string, std::vector<uint8_t>> deleted = {{"docs\\one.bin", fixtures::RandomBytes(30 * KiB, 21)},
                                                         {"two.bin", fixtures::RandomBytes(60 * KiB, 22)}};
  img.Write("docs/one.bin", deleted["docs\\one.bin"]);
  img.Write("two.bin", deleted["two.bin"]);
  img.Write("kept.bin", fixtures::RandomBytes(20 * KiB, 23));
  // The files are removed only after all three are written. Their clusters stay free and
  // untouched, so the bytes can still match.
  img.Remove("docs/one.bin");
  img.Remove("two.bin");
  // The image is closed before it is read, so the bytes read reflect what was written.
  img.Close();
  ASSERT_TRUE(img.ok()) << img.Error();

  // The bitmap's first cluster, from the root folder's bitmap entry.
  std::vector<uint8_t> all = Slurp(img.Path());
  // The heap's sector offset is shifted by the bytes-per-sector shift to give a byte offset. For
  // example, sector 2048 with shift 9 gives 1 MiB.
  const int64_t heap = int64_t(base::U32le(all, 88)) << all[108];
  // Both shifts are added. Shifts 9 and 3 give 4096-byte clusters.
  const int64_t cluster = int64_t(1) << (all[108] + all[109]);
  // Heap clusters are numbered from 2, so cluster N lies N - 2 clusters into the heap.
  const int64_t root = heap + (int64_t(base::U32le(all, 96)) - 2) * cluster;
  int64_t bitmap = -1;
  // Only the root's first cluster is searched, in 32-byte entries, and the search stops at the
  // first entry of that type.
  for (int64_t at = root; at < root + cluster && bitmap < 0; at += 32)
    if (all[size_t(at)] == 0x81) bitmap = heap + (int64_t(base::U32le(all, size_t(at + 20))) - 2) * cluster;
  // bitmap stays -1 if no entry was found.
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
