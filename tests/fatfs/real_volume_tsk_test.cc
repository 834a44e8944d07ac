// The real FAT and exFAT volumes of the real-volume tests checked against
// The Sleuth Kit (fls, icat, blkstat) as an independent reader.
#include <gtest/gtest.h>

#include <set>

#include "base/format.h"
#include "real_volume.h"
#include "scan_helpers.h"

namespace {

using fatfs_test::Bytes;
using fatfs_test::FindFile;
using fatfs_test::ScanImage;
using fixtures::Backslashed;
using namespace fatfs_real;

// Whether TSK's blkstat calls the sector at byte offset off allocated.
bool TskAllocated(const std::string& image, int64_t off) {
  // blkstat takes a sector address, so the byte offset is divided by 512.
  auto r = fixtures::Run("timeout 60 blkstat " + fixtures::ShellQuote(image) + " " +
                         std::to_string(off / 512));
  // Any output that lacks "Not Allocated" counts as allocated.
  return r.out.find("Not Allocated") == std::string::npos;
}

TEST_P(RealVolume, ReusedSpaceIsRatedByWhatTheSleuthKitCallsAllocated) {
  auto s = ScanImage(image_);
  ASSERT_TRUE(s.status);
  const found::File* victim = FindFile(s.files, "Victims\\Victim.bin");
  ASSERT_NE(victim, nullptr);
  // Each cluster of the victim's extents counts once toward total and, when TSK calls its first
  // sector allocated, toward used.
  int64_t used = 0, total = 0;
  for (const auto& e : victim->Extents)
    for (int64_t off = e.Off; off < e.Off + e.Len; off += s.vol->ClusterSize, total++)
      used += TskAllocated(image_, off) ? 1 : 0;
  // The victim was written as 8 clusters, so its extents must cover exactly 8.
  ASSERT_EQ(total, 8);
  EXPECT_GT(used, 0) << "the newcomer did not land on the victim's space";
  // If every cluster was reused the file is rated lost; otherwise it is partial with a rounded
  // percent, so 3 of 8 gives (300 + 4) / 8 = 38%.
  if (used == total) {
    EXPECT_EQ(found::TextOf(victim->Chance), "lost");
    EXPECT_EQ(victim->Note, "Its space was reused by newer files.");
  } else {
    EXPECT_EQ(found::TextOf(victim->Chance), "partial");
    EXPECT_EQ(victim->Note, base::Sprintf("About %d%% of it was overwritten by newer files.",
                                          (used * 100 + total / 2) / total));
  }
}

TEST_P(RealVolume, NamesMatchTheSleuthKitAndBytesMatchIcat) {
  auto s = ScanImage(image_);
  ASSERT_TRUE(s.status);
  // With deletedOnly set, Fls lists TSK's deleted regular files; their "/" paths are backslashed
  // to compare with ours.
  auto tsk = fatfs_test::Fls(image_, true);
  std::set<std::string> tskPaths, ours;
  for (const auto& [p, t] : tsk) tskPaths.insert(Backslashed(p));
  for (const auto& f : s.files) ours.insert(f.Path());
  EXPECT_EQ(ours, tskPaths);
  // Bytes are compared only for good, non-empty files that TSK also lists, and our path is mapped
  // back to slashes for the lookup.
  for (const auto& f : s.files) {
    if (f.Chance != found::Chance::Good || f.Size == 0) continue;
    std::string slashed = f.Path();
    for (char& c : slashed)
      if (c == '\\') c = '/';
    auto t = tsk.find(slashed);
    if (t == tsk.end()) continue;
    EXPECT_EQ(Bytes(*s.dev, f), fatfs_test::Icat(image_, t->second.inode)) << f.Path();
  }
}

}  // namespace
