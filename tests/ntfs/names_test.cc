/*
 * Checks NTFS helpers that need no volume. These cover splitting Windows paths into a folder and a
 * name, recognising recycle bin entry names and pairing them by key, and toExtents. toExtents
 * turns a file's runs into byte extents and rates how much of its space the cluster bitmap shows
 * as taken.
 */
#include <gtest/gtest.h>

#include "found/lost.h"
#include "ntfs/extents.h"
#include "ntfs/names.h"

namespace ntfs {
namespace {

using Runs = std::vector<ntfs::Run>;

TEST(SplitPath, DrivesNetworkAndBareNames) {
  struct Case {
    std::string in, dir, name;
  } cases[] = {
      {"C:\\Users\\x\\Report.docx", "Users\\x", "Report.docx"},
      {"D:\\Projects\\Old", "Projects", "Old"},
      {"D:/a/b.txt", "a", "b.txt"},
      {"D:\\top.txt", "", "top.txt"},
      {"\\\\server\\share\\x.txt", "Network\\server\\share", "x.txt"},
      {"plain.txt", "", "plain.txt"},
      {"C:", "", "C:"},
  };
  // The drive letter is stripped, forward slashes count as separators, and a UNC path goes under
  // "Network". A bare "C:" stays as the name.
  for (const Case& c : cases) {
    auto [dir, name] = splitPath(c.in);
    EXPECT_EQ(dir, c.dir) << c.in;
    EXPECT_EQ(name, c.name) << c.in;
  }
  EXPECT_EQ(joinPath("", "a"), "a");
  EXPECT_EQ(joinPath("x\\y", "a"), "x\\y\\a");
  EXPECT_EQ(found::LostFolder(77), "Lost folders\\Folder 77");
}

// A match needs "$", the kind letter in either case, exactly six more characters, then nothing or
// an extension that starts with ".". "$IAB12" is too short and "$IAB12CDE" is too long.
TEST(RecycleNames, KindsAndKeys) {
  struct Case {
    const char* name;
    char kind;
    bool want;
  } cases[] = {
      {"$IAB12CD.docx", 'I', true}, {"$iab12cd.docx", 'I', true}, {"$rab12cd", 'R', true},
      {"$RAB12CD.docx", 'I', false}, {"$IAB12.docx", 'I', false}, {"$IAB12CDE", 'I', false},
      {"$IAB12C", 'I', false},       {"IAB12CD.docx", 'I', false}, {"$IAB12CD.", 'I', true},
      {"$IAB12CD.tar.gz", 'I', true},
  };
  for (const Case& c : cases) EXPECT_EQ(isRecycleName(c.name, c.kind), c.want) << c.name;
  EXPECT_EQ(recycleKey(42, "$IAB12CD.docx"), "42|AB12CD.DOCX");
  EXPECT_EQ(recycleKey(42, "$rab12cd.docx"), recycleKey(42, "$IAB12CD.DOCX"));
}

class ToExtents : public ::testing::Test {
 protected:
  // 100 clusters of 4 KiB; clusters 13..15 in use.
  void SetUp() override {
    // 13 bytes give 104 bits, enough for 100 clusters.
    bm.Bits.assign(13, 0);
    bm.Clusters = 100;
    bm.ClusterSize = 4096;
    // Clusters 13, 14 and 15 all live in byte 1, as bits 5, 6 and 7.
    for (int c : {13, 14, 15}) bm.Bits[c / 8] |= uint8_t(1 << (c % 8));
  }
  found::File File(int64_t size) {
    found::File f;
    f.Size = size;
    return f;
  }
  vol::Bitmap bm;
};

TEST_F(ToExtents, RatesByClustersInUse) {
  found::File f = File(10 * 4096);
  // A run of 10 clusters starting at cluster 20 touches no cluster in use, so it becomes one byte
  // extent at 20 × 4096.
  ASSERT_TRUE(toExtents(f, Runs{{0, 20, 10}}, bm, 4096, 100));
  EXPECT_EQ(found::TextOf(f.Chance), "good");
  EXPECT_EQ(f.Extents, (std::vector<found::Extent>{{20 * 4096, 10 * 4096}}));

  // 40860 bytes still need 10 clusters. Clusters 10..19 include 13..15, so 3 of 10, or 30%, are
  // taken.
  f = File(10 * 4096 - 100);  // 3 of its 10 clusters in use
  ASSERT_TRUE(toExtents(f, Runs{{0, 10, 10}}, bm, 4096, 100));
  EXPECT_EQ(found::TextOf(f.Chance), "partial");
  EXPECT_EQ(f.Note, "About 30% of it was overwritten by newer files.");

  // Every cluster of the file is in use, so the file is rated lost.
  f = File(3 * 4096);
  ASSERT_TRUE(toExtents(f, Runs{{0, 13, 3}}, bm, 4096, 100));
  EXPECT_EQ(found::TextOf(f.Chance), "lost");
  EXPECT_EQ(f.Note, "Its space was reused by newer files.");
}

TEST_F(ToExtents, ShortRunListsSparseRunsAndOffVolumeRuns) {
  // Runs cover 4 free clusters, the size needs 6: 2 zero-filled, counted overwritten.
  found::File f = File(6 * 4096);
  // 4 of the 6 clusters needed are covered. The missing 2 become an extent at -1 and count as
  // overwritten: 2/6 ≈ 33%.
  ASSERT_TRUE(toExtents(f, Runs{{0, 40, 4}}, bm, 4096, 100));
  EXPECT_EQ(f.Extents, (std::vector<found::Extent>{{40 * 4096, 4 * 4096}, {-1, 2 * 4096}}));
  EXPECT_EQ(f.Note, "About 33% of it was overwritten by newer files.");

  // Sparse runs count nowhere; only the runs the size needs are used.
  f = File(5 * 4096);
  // The sparse run becomes a -1 extent that is never counted as overwritten. Only 2 of the next
  // run's 10 clusters are needed for 5 clusters in all.
  ASSERT_TRUE(toExtents(f, Runs{{0, -1, 3}, {3, 50, 10}}, bm, 4096, 100));
  EXPECT_EQ(f.Extents, (std::vector<found::Extent>{{-1, 3 * 4096}, {50 * 4096, 2 * 4096}}));
  EXPECT_EQ(found::TextOf(f.Chance), "good");

  f = File(4096);
  // Cluster 100 is past the last valid cluster, 99.
  EXPECT_FALSE(toExtents(f, Runs{{0, 100, 1}}, bm, 4096, 100)) << "starts past the end";
  f = File(8 * 4096);
  // 95 + 8 = 103, which is more than 100 clusters.
  EXPECT_FALSE(toExtents(f, Runs{{0, 95, 8}}, bm, 4096, 100)) << "runs past the end";
  f = File(INT64_MAX - 10);
  // A size this close to INT64_MAX is refused.
  EXPECT_FALSE(toExtents(f, Runs{{0, -1, 1}}, bm, 4096, 100)) << "absurd size";

  // Clusters outside the bitmap count as in use.
  vol::Bitmap shortMap = bm;
  // Clusters 55..64 against a 60-cluster bitmap: the 5 clusters from 60 to 64 lie outside it and
  // count as in use, so 5/10 = 50%.
  shortMap.Clusters = 60;
  f = File(10 * 4096);
  ASSERT_TRUE(toExtents(f, Runs{{0, 55, 10}}, shortMap, 4096, 100));
  EXPECT_EQ(f.Note, "About 50% of it was overwritten by newer files.");
}

}  // namespace
}  // namespace ntfs
