// The FAT folder walk over hand-made volumes: ratings, names, deleted
// folders, loops, nesting, the Live listing, cancellation and progress.
#include <gtest/gtest.h>

#include <map>

#include "mini.h"

namespace {

using mini::Entry;
using mini::Named;
using mini::Short;

struct Result {
  std::vector<found::File> files;
  base::Status status;
  std::vector<int64_t> progress;
  const found::File* Find(const std::string& path) const {
    for (const auto& f : files)
      if (f.Path() == path) return &f;
    return nullptr;
  }
};

Result Walk(const std::vector<uint8_t>& img, bool live = false, base::Context ctx = {}) {
  Result r;
  auto v = fatfs::Volume::Open(std::make_shared<vol::MemDevice>(img), 0);
  if (!v) {
    r.status = v.error();
    return r;
  }
  (*v)->Live = live;
  r.status = (*v)->Scan(
      ctx, [&](int64_t done, int64_t total) { r.progress.push_back(done + total); },
      [&](found::File&& f) { r.files.push_back(std::move(f)); });
  return r;
}

Entry Deleted(Entry e) {
  e[0] = 0xE5;
  return e;
}

std::vector<Entry> DeletedAll(std::vector<Entry> es) {
  for (auto& e : es) e[0] = 0xE5;
  return es;
}

TEST(Rating, DeletedFileAgainstTheBitmap) {
  // 10,000 bytes in 4 KiB clusters from cluster 100: three clusters. With
  // its first cluster free and one after it in use, the file is read around
  // the cluster in use (as the allocator would have placed it); with no
  // validator to confirm that reading it is not called good.
  struct Case {
    const char* name;
    std::vector<int64_t> used;
    std::vector<found::Extent> extents;  // in clusters from 100: first, count
    const char* chance;
    const char* note;
  };
  const char* around =
      "It was read from the free space around files written later or before it: parts of it may "
      "belong to other files.";
  for (const Case& c : {
           Case{"all free", {}, {{100, 3}}, "good", ""},
           Case{"first in use", {100}, {{100, 3}}, "partial", "About 33% of it was overwritten by newer files."},
           Case{"middle in use", {101}, {{100, 1}, {102, 2}}, "partial", around},
           Case{"all in use", {100, 101, 102}, {{100, 3}}, "lost", "Its space was reused by newer files."},
       }) {
    SCOPED_TRACE(c.name);
    mini::Fat f("FAT16", 5000, 8);
    f.Put(f.root(), {Deleted(Short("REPORT  DOC", 0x20, 100, 10000))});
    for (int64_t u : c.used) f.SetFat(u, 0xFFFF);
    Result r = Walk(f.img);
    ASSERT_TRUE(r.status);
    const found::File* x = r.Find("_EPORT.DOC");
    ASSERT_NE(x, nullptr);
    std::vector<found::Extent> want;
    for (auto e : c.extents) want.push_back({f.off(e.Off), e.Len * 4096});
    EXPECT_EQ(x->Extents, want);
    EXPECT_EQ(found::TextOf(x->Source), "deleted");
    EXPECT_EQ(found::TextOf(x->Kind), "document");
    EXPECT_EQ(found::TextOf(x->Chance), c.chance);
    EXPECT_EQ(x->Note, c.note);
  }
}

TEST(Walk, CreationTimeTakesItsTenMillisecondByte) {
  mini::Fat f("FAT16", 5000);
  Entry e = Deleted(Short("TIMED   TXT", 0x20, 10, 100, uint16_t(40 << 9 | 9 << 5 | 13), uint16_t(12 << 11 | 20)));
  e[13] = 150;  // 1.5 s after the creation time's even second
  f.Put(f.root(), {e});
  Result r = Walk(f.img);
  const found::File* x = r.Find("_IMED.TXT");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Created, base::Time::FromUnix(x->Modified.sec + 1, 500000000));
}

TEST(Walk, EmptyAndUnplaceableDeletedFiles) {
  mini::Fat f("FAT16", 5000);
  f.Put(f.root(), {Deleted(Short("NOCLUST TXT", 0x20, 0, 500)),
                   Deleted(Short("EMPTY   TXT", 0x20, 0, 0)),
                   Deleted(Short("PASTEND BIN", 0x20, 4999, 5000)),
                   Deleted(Short("LASTONE BIN", 0x20, 5000, 1024))});
  Result r = Walk(f.img);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.Find("_OCLUST.TXT"), nullptr);
  EXPECT_EQ(r.Find("_ASTEND.BIN"), nullptr);
  EXPECT_NE(r.Find("_ASTONE.BIN"), nullptr);  // clusters 5000 and 5001 exist
  const found::File* e = r.Find("_MPTY.TXT");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(found::TextOf(e->Chance), "good");
  EXPECT_TRUE(e->Resident && e->Resident->empty());
  EXPECT_EQ(e->Note, "This file was empty (0 bytes) when it was deleted: only its name comes back.");
}

TEST(Walk, LongNamesLiveDeletedAndOrphaned) {
  mini::Fat f("FAT16", 5000);
  std::string longName = "A rather long name spread over three parts.txt";  // 46 units
  Entry s1 = Short("ARATHE~1TXT", 0x20, 10, 100);
  std::vector<Entry> root = DeletedAll(Named(longName, s1));
  ASSERT_EQ(root.size(), 5u);  // four parts: 13 + 13 + 13 + 7
  // Parts of a name whose short entry is gone, then a live short-only file:
  // the parts must not rename it.
  auto orphan = mini::Long("Somebody else.txt", 0x42);
  root.insert(root.end(), orphan.begin(), orphan.end());
  root.push_back(Short("PLAIN   TXT", 0x20, 20, 100));
  // A live file whose deleted neighbour's parts came before its own.
  auto stale = DeletedAll(mini::Long("stale name.txt", 0x11));
  root.insert(root.end(), stale.begin(), stale.end());
  Entry s3 = Short("FRESH~1 TXT", 0x20, 30, 100);
  auto fresh = Named("Fresh name.txt", s3);
  root.insert(root.end(), fresh.begin(), fresh.end());
  f.Put(f.root(), root);
  f.Chain({20});
  f.Chain({30});

  Result r = Walk(f.img, true);
  ASSERT_TRUE(r.status);
  std::vector<std::string> names;
  for (const auto& x : r.files) names.push_back(x.Name.str());
  EXPECT_EQ(names, (std::vector<std::string>{longName, "PLAIN.TXT", "Fresh name.txt"}));
}

TEST(Walk, Fat32TakesTheHighClusterBitsAndFat16IgnoresThem) {
  for (std::string kind : {"FAT16", "FAT32"}) {
    mini::Fat f(kind, 70000);
    Entry e = Deleted(Short("HIGH    BIN", 0x20, 0x10005, 512));
    f.Put(f.root(), {e});
    Result r = Walk(f.img);
    const found::File* x = r.Find("_IGH.BIN");
    ASSERT_NE(x, nullptr) << kind;
    EXPECT_EQ(x->Extents[0].Off, f.off(kind == "FAT32" ? 0x10005 : 5)) << kind;
  }
}

TEST(Walk, DeletedFolderIsWalkedOnlyWhileItsDotEntriesRemain) {
  mini::Fat f("FAT16", 5000);
  f.Put(f.root(), {Deleted(Short("OLD        ", 0x10, 50, 0)),
                   Deleted(Short("GONE       ", 0x10, 60, 0)),
                   Short("LIVE       ", 0x10, 70, 0)});
  // OLD: two free clusters, its second holding one more file.
  std::vector<Entry> old = mini::Dots(50, 0);
  // Deleted entries whose data cannot be placed fill the first cluster.
  for (int i = 0; i < 13; i++) old.push_back(Deleted(Short("X" + std::to_string(i), 0x20, 0, 500)));
  old.push_back(Short("A       TXT", 0x20, 80, 10));  // a file of the deleted folder
  f.Put(f.off(50), old);
  f.Put(f.off(51), {Short("B       TXT", 0x20, 81, 10)});
  // GONE's cluster was reused for data.
  f.Fill(60, 'x');
  // LIVE holds a file whose own entry is live.
  f.Chain({70});
  f.Put(f.off(70), mini::Dots(70, 0));
  f.Put(f.off(70) + 64, {Short("C       TXT", 0x20, 90, 10)});
  Result r = Walk(f.img);
  ASSERT_TRUE(r.status);
  // Files of a deleted folder count as deleted whatever their entries say.
  EXPECT_NE(r.Find("_LD\\A.TXT"), nullptr);
  EXPECT_NE(r.Find("_LD\\B.TXT"), nullptr);
  for (const auto& x : r.files) EXPECT_NE(x.Dir.view().rfind("_ONE", 0), 0u) << x.Path();
  EXPECT_EQ(r.Find("LIVE\\C.TXT"), nullptr);
}

TEST(Walk, FolderLoopIsWalkedOnce) {
  mini::Fat f("FAT16", 5000);
  f.Put(f.root(), {Short("A          ", 0x10, 40, 0)});
  f.Chain({40});
  f.Chain({41});
  // A\B points back at A's cluster; B\C at B's own.
  f.Put(f.off(40), mini::Dots(40, 0));
  f.Put(f.off(40) + 64, {Short("B          ", 0x10, 41, 0), Deleted(Short("FA      TXT", 0x20, 0, 0))});
  f.Put(f.off(41), mini::Dots(41, 40));
  f.Put(f.off(41) + 64, {Short("LOOP       ", 0x10, 40, 0), Short("SELF       ", 0x10, 41, 0),
                         Deleted(Short("FB      TXT", 0x20, 0, 0))});
  Result r = Walk(f.img);
  ASSERT_TRUE(r.status);
  std::vector<std::string> paths;
  for (const auto& x : r.files) paths.push_back(x.Path());
  EXPECT_EQ(paths, (std::vector<std::string>{"A\\_A.TXT", "A\\B\\_B.TXT"}));
}

TEST(Walk, FoldersNestedPastTheDepthCapAreNotWalked) {
  mini::Fat f("FAT16", 5000);
  const int levels = 45;
  f.Put(f.root(), {Short("D          ", 0x10, 100, 0), Deleted(Short("F       TXT", 0x20, 0, 0))});
  for (int k = 1; k <= levels; k++) {
    int64_t c = 99 + k;
    f.Chain({c});
    std::vector<Entry> es = mini::Dots(uint32_t(c), uint32_t(c - 1));
    if (k < levels) es.push_back(Short("D          ", 0x10, uint32_t(c + 1), 0));
    es.push_back(Deleted(Short("F       TXT", 0x20, 0, 0)));
    f.Put(f.off(c), es);
  }
  Result r = Walk(f.img);
  ASSERT_TRUE(r.status);
  // The root is depth 0 and the folder 40 levels down is the last one read.
  EXPECT_EQ(r.files.size(), 41u);
  // A progress report every 16 folders, with no total.
  EXPECT_EQ(r.progress, (std::vector<int64_t>{16, 32}));
}

TEST(Walk, LiveFilesFollowTheirChainsWithLive) {
  mini::Fat f("FAT32", 5000);
  f.Put(f.root(), {Short("FRAG    BIN", 0x20, 10, 3 * 512), Short("SHORTCH BIN", 0x20, 20, 3 * 512),
                   Short("ZERO    BIN", 0x20, 0, 0), Short("VOLUME     ", 0x08, 0, 0)});
  f.Chain({10, 11, 30});
  f.Chain({20, 21});  // one cluster short of its size
  Result dflt = Walk(f.img);
  EXPECT_TRUE(dflt.files.empty());
  Result r = Walk(f.img, true);
  ASSERT_TRUE(r.status);
  ASSERT_EQ(r.files.size(), 2u);
  const found::File* frag = r.Find("FRAG.BIN");
  ASSERT_NE(frag, nullptr);
  EXPECT_EQ(frag->Extents, (std::vector<found::Extent>{{f.off(10), 1024}, {f.off(30), 512}}));
  EXPECT_EQ(found::TextOf(frag->Source), "partition");
  EXPECT_EQ(found::TextOf(frag->Chance), "good");
  EXPECT_TRUE(frag->Live);
  const found::File* zero = r.Find("ZERO.BIN");
  ASSERT_NE(zero, nullptr);
  EXPECT_TRUE(zero->Resident != nullptr);
  EXPECT_EQ(zero->Note, "");
}

TEST(LostFolders, LaterClustersWithoutDotEntriesAreListedOnce) {
  mini::Fat f("FAT16", 5000);
  auto pad = [](const char* stem, size_t i) {
    char base[9], n[12];
    std::snprintf(base, sizeof base, "%s%02zu", stem, i);
    std::snprintf(n, sizeof n, "%-8sTXT", base);
    return Deleted(Short(n, 0x20, 0, 0));
  };
  // Clusters 50 and 51: a deleted folder's later part (its first cluster is
  // gone). A long name's parts begin at the end of 50 and go on in 51.
  Entry split = Deleted(Short("LONGNA~1BIN", 0x20, 81, 10));
  auto named = DeletedAll(Named("Long name across clusters.bin", split));
  ASSERT_EQ(named.size(), 4u);
  std::vector<Entry> c50 = {Deleted(Short("ALPHA   BIN", 0x20, 80, 10))};
  while (c50.size() < 14) c50.push_back(pad("PAD", c50.size()));
  c50.push_back(named[0]);
  c50.push_back(named[1]);
  f.Put(f.off(50), c50);
  f.Put(f.off(51), {named[2], named[3], Deleted(Short("BETA    BIN", 0x20, 82, 10)), Short("LIVEONE TXT", 0x20, 83, 10)});
  // Cluster 60: a later cluster of a folder the walk reaches; cluster 70:
  // not a folder for each reason in turn.
  f.Put(f.root(), {Deleted(Short("REACHED    ", 0x10, 59, 0))});
  std::vector<Entry> full59 = mini::Dots(59, 0);
  while (full59.size() < 16) full59.push_back(pad("R", full59.size()));
  f.Put(f.off(59), full59);
  f.Put(f.off(60), {Deleted(Short("INREACH BIN", 0x20, 84, 10)), Deleted(Short("INREACH2BIN", 0x20, 85, 10))});
  struct Decoy {
    const char* what;
    std::vector<Entry> es;
  };
  Entry bad = Deleted(Short("BAD     BIN", 0x20, 86, 10));
  auto spoilt = [&](auto fn) {
    Entry e = bad;
    fn(e);
    return std::vector<Entry>{e, Deleted(Short("OTHER   BIN", 0x20, 87, 10))};
  };
  const Decoy decoys[] = {
      {"one entry", {bad}},
      {"no deleted file", {Short("ONE     BIN", 0x20, 86, 10), Short("TWO     BIN", 0x20, 87, 10)}},
      {"a lower control character", spoilt([](Entry& e) { e[3] = 0x01; })},
      {"a forbidden character", spoilt([](Entry& e) { e[3] = '?'; })},
      {"a label", spoilt([](Entry& e) { e[11] = 0x08; })},
      {"reserved attribute bits", spoilt([](Entry& e) { e[11] = 0x40; })},
      {"month 13", spoilt([](Entry& e) { mini::Put16(&e[24], 13 << 5 | 1); })},
      {"cluster past the end", spoilt([](Entry& e) { mini::Put16(&e[26], 6000); })},
      {"size past the end", spoilt([](Entry& e) { mini::Put32(&e[28], 5000 * 512); })},
      {"high cluster bits on FAT16", spoilt([](Entry& e) { mini::Put16(&e[20], 1); })},
      {"long-name part with a cluster", {[] { auto p = DeletedAll(mini::Long("x.bin", 1)); p[0][26] = 5; return p[0]; }(), bad, bad}},
      {"parts of two names in a row", {DeletedAll(mini::Long("x.bin", 1))[0], DeletedAll(mini::Long("y.bin", 2))[0], bad}},
  };
  int64_t c = 100;
  for (const Decoy& d : decoys) f.Put(f.off(c += 2), d.es);
  Result r = Walk(f.img);
  ASSERT_TRUE(r.status);
  std::vector<std::string> paths;
  for (const auto& x : r.files)
    if (x.Size > 0) paths.push_back(x.Path());
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "_EACHED\\_NREACH.BIN", "_EACHED\\_NREACH2.BIN",
                       "Lost folders\\Folder 50\\_LPHA.BIN", "Lost folders\\Folder 50\\Long name across clusters.bin",
                       "Lost folders\\Folder 50\\_ETA.BIN", "Lost folders\\Folder 50\\LIVEONE.TXT"}));
}

TEST(Rating, RunsCrossingAnotherDeletedFile) {
  // On 512-byte clusters: a.dat (2 clusters at 10) was deleted, c.dat
  // (5 clusters) filled its hole and went on after b.dat (12, 13), then
  // both were deleted. c.dat's run from 10 covers b.dat's first cluster.
  mini::Fat f("FAT16", 5000);
  f.Put(f.root(), {Deleted(Short("A       DAT", 0x20, 10, 1024)), Deleted(Short("B       DAT", 0x20, 12, 1024)),
                   Deleted(Short("C       DAT", 0x20, 10, 2560))});
  Result r = Walk(f.img);
  ASSERT_TRUE(r.status);
  ASSERT_EQ(r.files.size(), 3u);  // all three come back as _.DAT
  const found::File& fa = r.files[0];
  const found::File& fb = r.files[1];
  const found::File& fc = r.files[2];
  // c.dat is read around b.dat's run, without a validator to prove it.
  EXPECT_EQ(fc.Extents, (std::vector<found::Extent>{{f.off(10), 1024}, {f.off(14), 1536}}));
  EXPECT_EQ(found::TextOf(fc.Chance), "partial");
  // b.dat lies where nothing else claims.
  EXPECT_EQ(fb.Extents, (std::vector<found::Extent>{{f.off(12), 1024}}));
  EXPECT_EQ(found::TextOf(fb.Chance), "good");
  // a.dat shares its first cluster with c.dat: one was written over the other.
  EXPECT_EQ(found::TextOf(fa.Chance), "partial");
  EXPECT_EQ(fa.Note, "Another deleted file started at the same place: its space may hold that file's bytes.");
}

TEST(Scan, CancelledContextStopsTheWalk) {
  mini::Fat f("FAT16", 5000);
  std::stop_source stop;
  stop.request_stop();
  Result r = Walk(f.img, false, stop.get_token());
  ASSERT_FALSE(r.status);
  EXPECT_TRUE(base::IsCancelled(r.status.error()));
}

TEST(Scan, Fat16WithoutRootEntriesHasNothingToList) {
  mini::Fat f("FAT16", 5000);
  mini::Put16(&f.img[17], 0);
  Result r = Walk(f.img);
  EXPECT_TRUE(r.status);
  EXPECT_TRUE(r.files.empty());
}

TEST(Scan, UnreadableFat16RootFolder) {
  mini::Fat f("FAT16", 5000);
  auto dev = std::make_shared<mini::FailingDevice>(f.img, f.rootStart(), f.rootStart() + 1);
  auto v = fatfs::Volume::Open(dev, 0);
  ASSERT_TRUE(v);
  base::Status st = (*v)->Scan({}, nullptr, [](found::File&&) {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "the root folder could not be read: input/output error");
}

}  // namespace
