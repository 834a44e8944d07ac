// The exFAT side over hand-made volumes: entry sets and their faults,
// deleted chains, unchained files, deleted folders and the allocation bitmap.
#include <gtest/gtest.h>

#include "mini.h"

namespace {

using mini::Entry;
using mini::ExFat;
using mini::Set;

struct Result {
  std::vector<found::File> files;
  base::Status status;
  const found::File* Find(const std::string& path) const {
    for (const auto& f : files)
      if (f.Path() == path) return &f;
    return nullptr;
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.Path());
    return out;
  }
};

Result Walk(const ExFat& x, bool live = false) {
  Result r;
  auto v = fatfs::Volume::Open(x.Device(), 0);
  if (!v) {
    r.status = v.error();
    return r;
  }
  (*v)->Live = live;
  r.status = (*v)->Scan({}, nullptr, [&](found::File&& f) { r.files.push_back(std::move(f)); });
  return r;
}

std::vector<Entry> Cat(std::initializer_list<std::vector<Entry>> parts) {
  std::vector<Entry> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr int64_t kC = ExFat::kCluster;

TEST(ExFat, DeletedFilesByChainContiguityAndNoChainFlag) {
  ExFat x(200);
  auto timed = Set("timed.bin", false, 50, 100, true, true, -1, uint32_t(40 << 9 | 9 << 5 | 13) << 16 | 12 << 11);
  timed[0][20] = 150;  // 10 ms units past the creation time's even second
  timed[0][21] = 7;    // and past the modification time's
  x.Put(x.off(3) + 32,
        Cat({Set("chained.bin", false, 10, 3 * kC, false, true),   // chain 10, 11, 40
             Set("cut.bin", false, 20, 3 * kC, false, true),       // chain ends after 20
             Set("nochain.bin", false, 30, 2 * kC + 1, true, true),
             Set("empty.txt", false, 0, 0, false, true), timed}));
  x.Chain({10, 11, 40});
  x.Use(40);  // taken again by a newer file
  x.Chain({20});
  Result r = Walk(x);
  ASSERT_TRUE(r.status) << r.status.error().text();

  const found::File* ch = r.Find("chained.bin");
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->Extents, (std::vector<found::Extent>{{x.off(10), 2 * kC}, {x.off(40), kC}}));
  EXPECT_EQ(found::TextOf(ch->Chance), "partial");
  EXPECT_EQ(ch->Note, "About 33% of it was overwritten by newer files.");

  const found::File* cut = r.Find("cut.bin");
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->Extents, (std::vector<found::Extent>{{x.off(20), 3 * kC}}));
  EXPECT_EQ(found::TextOf(cut->Chance), "good");

  const found::File* nc = r.Find("nochain.bin");
  ASSERT_NE(nc, nullptr);
  EXPECT_EQ(nc->Extents, (std::vector<found::Extent>{{x.off(30), 3 * kC}}));
  EXPECT_EQ(nc->Size, 2 * kC + 1);

  const found::File* e = r.Find("empty.txt");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->Resident != nullptr);
  EXPECT_EQ(found::TextOf(e->Chance), "good");
  EXPECT_EQ(e->Note, "This file was empty (0 bytes) when it was deleted: only its name comes back.");

  const found::File* t = r.Find("timed.bin");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Modified.nsec, 70000000);
  EXPECT_EQ(t->Created, base::Time::FromUnix(t->Modified.sec + 1, 500000000));
}

TEST(ExFat, BrokenSetsArePassedOverAndTheWalkGoesOn) {
  ExFat x(200);
  auto disagree = Set("mixed.bin", false, 10, 100, false, false);
  disagree[1][0] = 0x40;  // a live file entry with a deleted stream entry
  auto noName = Set("noname.bin", false, 11, 100, false, true);
  noName[2][0] = 0x20;  // the third entry is not a name
  auto tooMany = Set("toomany.bin", false, 12, 100, false, true, 19);
  auto tooFew = Set("toofew.bin", false, 13, 100, false, true, 1);
  // A count that claims the next set's entries as its own.
  auto inflated = Set("inflated.bin", false, 14, 100, false, true, 6);
  x.Put(x.off(3) + 32,
        Cat({disagree, noName, tooMany, tooFew, inflated,
             Set("after.bin", false, 15, 100, false, true),
             Set("A twenty char name.x", false, 16, 100, false, true)}));
  Result r = Walk(x, true);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.Paths(),
            (std::vector<std::string>{"inflated.bin", "after.bin", "A twenty char name.x"}));
}

TEST(ExFat, DeletedFolderMakesItsFilesDeleted) {
  ExFat x(200);
  x.Put(x.off(3) + 32, Cat({Set("Old", true, 50, 2 * kC, false, true),
                            Set("Gone", true, 60, kC, true, true), Set("Live", true, 70, kC)}));
  // Old: deleted, but its chain 50 -> 52 is still whole. Its first cluster
  // is full of entries that start no set; its second holds a file whose
  // own entry is live.
  x.Chain({50, 52});
  for (int64_t at = x.off(50); at < x.off(51); at += 32) x.img[size_t(at)] = 0x01;
  x.Put(x.off(52), Set("in old.txt", false, 80, 10));
  x.Put(x.off(51), Set("wrong place.txt", false, 81, 10));
  // Gone: deleted and unchained, one cluster.
  x.Put(x.off(60), Set("in gone.txt", false, 82, 10));
  x.Chain({70});
  x.Use(70);
  x.Put(x.off(70), Cat({Set("live.txt", false, 90, 10), Set("dead.txt", false, 91, 10, false, true)}));
  Result r = Walk(x);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.Paths(),
            (std::vector<std::string>{"Old\\in old.txt", "Gone\\in gone.txt", "Live\\dead.txt"}));
  EXPECT_EQ(found::TextOf(r.Find("Old\\in old.txt")->Source), "deleted");
}

TEST(ExFat, LiveFilesWithLive) {
  ExFat x(200);
  x.Put(x.off(3) + 32, Cat({Set("frag.bin", false, 10, 2 * kC + 5), Set("run.bin", false, 30, kC, true),
                            Set("short.bin", false, 40, 2 * kC), Set("zero.bin", false, 0, 0)}));
  x.Chain({10, 12, 13});
  x.Chain({40});  // shorter than its length: not listed
  for (int64_t c : {10, 12, 13, 30, 40}) x.Use(c);
  Result r = Walk(x, true);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.Paths(), (std::vector<std::string>{"frag.bin", "run.bin", "zero.bin"}));
  const found::File* frag = r.Find("frag.bin");
  EXPECT_EQ(frag->Extents, (std::vector<found::Extent>{{x.off(10), kC}, {x.off(12), 2 * kC}}));
  for (const auto& f : r.files) {
    EXPECT_EQ(found::TextOf(f.Source), "partition");
    EXPECT_EQ(found::TextOf(f.Chance), "good");
    EXPECT_EQ(f.Note, "");
    EXPECT_TRUE(f.Live);
  }
}

TEST(ExFatBitmap, FoundReadAndChecked) {
  // A bitmap that cannot be found or read leaves the volume open: its
  // clusters count as free and unknown, and the trouble says why.
  const std::string missing = "exFAT: the allocation bitmap was not found or has an impossible size";
  struct Case {
    const char* what;
    std::vector<Entry> root;
    std::string trouble;
  };
  const Case cases[] = {
      {"second bitmap only", {ExFat::BitmapEntry(1, 2, 25)}, missing},
      {"second bitmap first", {ExFat::BitmapEntry(1, 5, 25), ExFat::BitmapEntry(0, 2, 25)}, ""},
      {"too small", {ExFat::BitmapEntry(0, 2, 24)}, missing},
      {"above 1 GiB", {ExFat::BitmapEntry(0, 2, (1ull << 30) + 1)}, missing},
      {"outside the volume", {ExFat::BitmapEntry(0, 202, 8192)},
       "exFAT: 25 of 25 byte(s) of the allocation bitmap unreadable (first at bitmap byte 0)"},
  };
  for (const Case& c : cases) {
    ExFat x(200);
    std::vector<Entry> root = c.root;
    root.resize(root.size() + 1);  // end of folder
    x.Put(x.off(3), root);
    auto v = fatfs::Volume::Open(x.Device(), 0);
    ASSERT_TRUE(v) << c.what << ": " << v.error().text();
    auto troubles = (*v)->Troubles();
    EXPECT_FALSE((*v)->Bitmap.Used(4)) << c.what;
    if (c.trouble.empty()) {
      EXPECT_TRUE(troubles.empty()) << c.what;
      EXPECT_TRUE((*v)->Bitmap.Used(3)) << c.what;
      EXPECT_FALSE((*v)->unknownIn(2, 200)) << c.what;
      continue;
    }
    ASSERT_EQ(troubles.size(), 1u) << c.what;
    EXPECT_EQ(troubles[0].log, c.trouble) << c.what;
    EXPECT_FALSE((*v)->Bitmap.Used(3)) << c.what;
    EXPECT_TRUE((*v)->unknownIn(3, 1) && (*v)->unknownIn(201, 1)) << c.what;
  }
}

TEST(ExFatBitmap, UnchainedBitmapIsReadInOnePiece) {
  ExFat x(200);
  // A two-cluster bitmap at cluster 10 that the FAT does not record.
  x.Put(x.off(3), {ExFat::BitmapEntry(0, 10, 5000), Entry{}});
  x.img[size_t(x.off(10))] = 0x01;
  auto v = fatfs::Volume::Open(x.Device(), 0);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ((*v)->Bitmap.Bits.size(), 25u) << "only the bytes of the volume's clusters";
  EXPECT_TRUE((*v)->Bitmap.Used(2));
  EXPECT_FALSE((*v)->Bitmap.Used(3));
  EXPECT_EQ((*v)->Bitmap.Clusters, 200);
}

}  // namespace

namespace {

// A deleted file's set, checksummed, named like "f001.bin".
std::vector<Entry> Lost(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%03d.bin", i);
  return mini::Summed(Set(name, false, uint32_t(100 + i), 10, true, true));
}

TEST(ExFatLost, SetsAtAnyOffsetAndAcrossLostClustersAreRead) {
  ExFat x(300);
  // A lost folder's clusters 10 and 20: 42 sets of 3 entries fill 126 of
  // cluster 10's 128 entries, the 43rd set starts there and ends at the head
  // of cluster 20, after which more sets follow.
  std::vector<Entry> all;
  for (int i = 1; i <= 50; i++) {
    auto s = Lost(i);
    all.insert(all.end(), s.begin(), s.end());
  }
  x.Put(x.off(10), std::vector<Entry>(all.begin(), all.begin() + 128));
  x.Put(x.off(20), std::vector<Entry>(all.begin() + 128, all.end()));
  // Cluster 30 lost its head cluster: it starts with a set's last entry.
  auto cut = Lost(60);
  std::vector<Entry> tail = {cut[2]};
  for (int i = 61; i <= 62; i++) {
    auto s = Lost(i);
    tail.insert(tail.end(), s.begin(), s.end());
  }
  x.Put(x.off(30), tail);
  // Entries whose checksums do not hold are no folder.
  auto unsummed = Set("nosum.bin", false, 90, 10, true, true);
  x.Put(x.off(40), Cat({{unsummed[2]}, unsummed, unsummed}));
  Result r = Walk(x);
  ASSERT_TRUE(r.status) << r.status.error().text();
  std::string dir10 = "Lost folders\\Folder 10", dir30 = "Lost folders\\Folder 30";
  for (int i = 1; i <= 50; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.bin", i);
    const found::File* f = r.Find(dir10 + "\\" + name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->Extents, (std::vector<found::Extent>{{x.off(100 + i), kC}})) << name;
  }
  EXPECT_NE(r.Find(dir30 + "\\f061.bin"), nullptr);
  EXPECT_NE(r.Find(dir30 + "\\f062.bin"), nullptr);
  EXPECT_EQ(r.files.size(), 52u) << ::testing::PrintToString(r.Paths());
}

}  // namespace
