// FAT entries, chains that loop, run off the end or cross, unreadable FAT
// blocks and clusters, and the bitmap built from the FAT.
#include <gtest/gtest.h>

#include <functional>

#include "mini.h"

namespace {

using Chain = std::vector<int64_t>;

std::unique_ptr<fatfs::Volume> OpenMini(const mini::Fat& f) {
  auto v = fatfs::Volume::Open(f.Device(), 0);
  EXPECT_TRUE(v) << v.error().text();
  return v ? std::move(*v) : nullptr;
}

TEST(Fat, Fat12EntriesShareBytes) {
  mini::Fat f("FAT12", 100);
  // Byte 3 holds the low 8 bits of cluster 2, byte 4 its high nibble (low)
  // and the low nibble of cluster 3 (high); byte 5 the rest of cluster 3.
  f.img[size_t(f.fatStart() + 3)] = 0x34;
  f.img[size_t(f.fatStart() + 4)] = 0x62;
  f.img[size_t(f.fatStart() + 5)] = 0x05;
  auto v = OpenMini(f);
  EXPECT_EQ(v->fat(2), 0x234);
  EXPECT_EQ(v->fat(3), 0x056);
  EXPECT_EQ(v->fat(-1), -1);
  EXPECT_EQ(v->fat(102), -1);
}

TEST(Fat, EntriesOfEveryWidthAndAcrossBlockEnds) {
  for (std::string kind : {"FAT12", "FAT16", "FAT32"}) {
    // FAT16 and FAT32 tables that span more than one 64 KiB block.
    mini::Fat f(kind, kind == "FAT12" ? 4000 : 70000);
    int64_t last = f.clusters + 1;
    for (int64_t c : {int64_t(2), int64_t(3), last - 1, last}) f.SetFat(c, uint32_t(c + 7));
    // The last entries of the first block.
    if (kind == "FAT32") f.SetFat(16383, 1234);  // bytes 65532..65535
    if (kind == "FAT16") f.SetFat(32767, 4321);  // bytes 65534..65535
    auto v = OpenMini(f);
    for (int64_t c : {int64_t(2), int64_t(3), last - 1, last})
      EXPECT_EQ(v->fat(c), (c + 7) & (kind == "FAT12" ? 0xFFF : kind == "FAT16" ? 0xFFFF : -1))
          << kind << " " << c;
    if (kind == "FAT32") {
      EXPECT_EQ(v->fat(16383), 1234);
    }
    if (kind == "FAT16") {
      EXPECT_EQ(v->fat(32767), 4321);
    }
  }
}

TEST(Chain, FollowsStopsAndCaps) {
  struct Case {
    const char* what;
    std::function<void(mini::Fat&)> setup;
    int64_t start, max;
    Chain want;
  };
  const Case cases[] = {
      {"plain", [](auto& f) { f.Chain({5, 6, 9}); }, 5, 100, {5, 6, 9}},
      {"capped", [](auto& f) { f.Chain({5, 6, 9}); }, 5, 2, {5, 6}},
      {"loop back to the start",
       [](auto& f) {
         f.SetFat(5, 6);
         f.SetFat(6, 7);
         f.SetFat(7, 5);
       },
       5, 100, {5, 6, 7}},
      {"loop onto itself", [](auto& f) { f.SetFat(5, 5); }, 5, 100, {5}},
      {"points past the end", [](auto& f) { f.SetFat(5, 6), f.SetFat(6, 5002); }, 5, 100, {5, 6}},
      {"free entry ends it", [](auto& f) { f.SetFat(5, 6); }, 5, 100, {5, 6}},
      {"reserved value 1 ends it", [](auto& f) { f.SetFat(5, 1); }, 5, 100, {5}},
      {"bad-cluster mark", [](auto& f) { f.SetFat(5, 6), f.SetFat(6, 0xFFF7); }, 5, 100, {5, 6}},
      {"start invalid", [](auto&) {}, 1, 100, {}},
      {"start past the end", [](auto&) {}, 5002, 100, {}},
      {"crossing chains share a tail",
       [](auto& f) {
         f.Chain({10, 11, 20, 21});
         f.SetFat(30, 20);
       },
       30, 100, {30, 20, 21}},
  };
  for (const Case& c : cases) {
    mini::Fat f("FAT16", 5000);
    c.setup(f);
    auto v = OpenMini(f);
    EXPECT_EQ(v->chain(c.start, c.max), c.want) << c.what;
  }
}

TEST(Chain, LongLoopIsCaughtOnce) {
  mini::Fat f("FAT32", 5000);
  Chain ring;
  for (int64_t c = 2; c < 5002; c++) ring.push_back(c);
  f.Chain(ring);
  f.SetFat(5001, 100);  // back into the middle
  auto v = OpenMini(f);
  Chain got = v->chain(2, 1 << 30);
  EXPECT_EQ(got.size(), 5000u);
}

TEST(Bitmap, BuiltFromTheFatWithUnreadableSectorsCountedAsUsedAndUnknown) {
  // 40000 FAT16 clusters: 80 KiB of FAT, two blocks.
  mini::Fat f("FAT16", 40000);
  f.Chain({2, 3, 4});
  f.SetFat(40001, 0xFFFF);
  {
    auto v = OpenMini(f);
    EXPECT_EQ(v->Bitmap.UsedIn(2, 40000), 4);
    EXPECT_TRUE(v->Bitmap.Used(40001));
    EXPECT_FALSE(v->Bitmap.Used(5));
  }
  // The first sector of the second block (the entries of clusters 32768 to
  // 33023) cannot be read, and this FAT has no copy: those entries are
  // unknown and count as used; the rest of the block is read sector by
  // sector. The first block's read (with its 4 bytes of slack) stays clear
  // of the bad bytes.
  auto dev = std::make_shared<mini::FailingDevice>(f.img, f.fatStart() + 65544,
                                                   f.fatStart() + 65552);
  auto v = fatfs::Volume::Open(dev, 0);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ((*v)->fat(32772), -1);
  EXPECT_EQ((*v)->fat(40001), 0xFFFF);
  EXPECT_EQ((*v)->fat(4), 0xFFFF);
  EXPECT_EQ((*v)->Bitmap.UsedIn(2, 32766), 3);
  EXPECT_EQ((*v)->Bitmap.UsedIn(32768, 256), 256);
  EXPECT_EQ((*v)->Bitmap.UsedIn(33024, 40001 - 33024 + 1), 1);
  EXPECT_TRUE((*v)->unknownIn(33000, 30));
  EXPECT_FALSE((*v)->unknownIn(33024, 500));
  EXPECT_FALSE((*v)->unknownIn(2, 32766));
  auto t = (*v)->Troubles();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].log, "FAT16: 1 sector(s) of the FAT unreadable in every copy (first at FAT byte 65536)");
}

TEST(Bitmap, LeavesOutClustersPastTheDeviceEnd) {
  mini::Fat f("FAT16", 5000);
  f.img.resize(size_t(f.off(1002)));  // a truncated image: clusters 2..1001 remain
  auto v = OpenMini(f);
  EXPECT_EQ(v->Bitmap.Clusters, 1000);
  EXPECT_TRUE(v->Bitmap.Used(1002));
  EXPECT_FALSE(v->Bitmap.Used(1001));
}

TEST(ReadClusters, UnreadableClustersReadAsZeros) {
  mini::Fat f("FAT16", 5000);
  for (int64_t c = 10; c < 13; c++) f.Fill(c, uint8_t(c));
  auto dev = std::make_shared<mini::FailingDevice>(f.img, f.off(11), f.off(11) + 1);
  auto v = fatfs::Volume::Open(dev, 0);
  ASSERT_TRUE(v);
  int64_t list[] = {10, 11, 12, 5};
  std::vector<uint8_t> b = (*v)->readClusters(list);
  ASSERT_EQ(b.size(), 4u * 512);
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(b[512], 0);
  EXPECT_EQ(b[1024], 12);
  EXPECT_EQ(b[1535], 12);
  // Clusters wholly past the device end at the tail are left out.
  int64_t tail[] = {10, 6000, 4000000};
  EXPECT_EQ((*v)->readClusters(tail).size(), 512u);
}

}  // namespace
