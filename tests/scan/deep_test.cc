// The deep scan's pieces: known space, the skip function, names and folders
// made up for hits, ratings against the allocation maps, free regions.
#include <gtest/gtest.h>

#include "fixtures/prepared.h"
#include "found/content.h"
#include "scan/fake_device.h"
#include "scan/pipeline.h"
#include "scan/scan.h"

namespace {

using scan::Span;
using scan::Spans;

found::File withExtents(std::vector<found::Extent> ext, std::string chance = "good") {
  found::File f;
  f.Extents = std::move(ext);
  f.Chance = *found::ChanceNamed(chance);
  return f;
}

TEST(KnownExtents, MergesTouchingAndOverlappingSpaceAndSkipsLostFiles) {
  std::vector<found::File> files = {
      withExtents({{8192, 4096}, {-1, 4096}, {100, 0}}),  // a hole and an empty piece add nothing
      withExtents({{0, 4096}, {4096, 4096}}),             // touches the next: one span
      withExtents({{30000, 500}}),
      withExtents({{30200, 1000}}),                       // overlaps the previous
      withExtents({{12000, 1000}}),                       // overlaps the first span's end
      withExtents({{50000, 4096}}, "lost"),               // reused space is searched again
      withExtents({{20000, 10}}, "partial"),
  };
  EXPECT_EQ(scan::knownExtents(files), (Spans{{0, 13000}, {20000, 20010}, {30000, 31200}}));
}

TEST(SpanEnd, FindsTheSpanHoldingAnOffset) {
  Spans s = {{0, 12288}, {20000, 20010}};
  struct Case {
    int64_t off, want;
  };
  for (Case c : {Case{0, 12288}, Case{12287, 12288}, Case{12288, 0}, Case{15000, 0}, Case{20000, 20010},
                 Case{20010, 0}, Case{99999, 0}, Case{-5, 0}}) {
    EXPECT_EQ(scan::spanEnd(s, c.off), c.want) << c.off;
  }
  EXPECT_EQ(scan::spanEnd({}, 0), 0);
}

carve::Hit hit(int64_t off, int64_t size, std::string ext) {
  carve::Hit h;
  h.Off = off;
  h.Size = size;
  h.Ext = std::move(ext);
  return h;
}

TEST(FromHit, MadeUpNamesFoldersAndNotes) {
  scan::KindCounter counter;
  std::vector<scan::Area> none;
  found::File a = scan::fromHit(hit(512, 100, "jpg"), counter, none);
  EXPECT_EQ(a.Name, "Photo 000001.jpg");
  EXPECT_EQ(a.Dir, "Deep scan\\Photos");
  EXPECT_EQ(found::TextOf(a.Kind), "photo");
  EXPECT_EQ(a.Ext, "jpg");
  EXPECT_EQ(found::TextOf(a.Source), "deep");
  EXPECT_EQ(found::TextOf(a.Chance), "unknown");
  EXPECT_FALSE(a.System);
  EXPECT_EQ(a.Extents, (std::vector<found::Extent>{{512, 100}}));

  carve::Hit taken = hit(4096, 100, "jpg");
  taken.Taken = base::FromCivil(2021, 7, 4, 13, 22, 10);
  taken.Model = "Canon EOS 80D";
  found::File b = scan::fromHit(taken, counter, none);
  EXPECT_EQ(b.Name, "Photo 2021-07-04 13-22-10.jpg");
  EXPECT_EQ(b.Modified, taken.Taken);
  EXPECT_EQ(b.Note, "Taken with Canon EOS 80D.");
  // Every hit counts, also those named by their capture time.
  EXPECT_EQ(scan::fromHit(hit(8192, 100, "png"), counter, none).Name, "Photo 000003.png");

  found::File other = scan::fromHit(hit(0, 10, "xyz"), counter, none);
  EXPECT_EQ(other.Name, "File 000001.xyz");
  EXPECT_EQ(other.Dir, "Deep scan\\Other");
  EXPECT_EQ(found::TextOf(other.Kind), "other");

  carve::Hit prog = hit(0, 1000, "exe");
  prog.Name = "Setup Tool 2.1.exe";
  prog.Note = "Setup Tool 2.1 by Example Ltd.";
  prog.Model = "ignored";
  found::File p = scan::fromHit(prog, counter, none);
  EXPECT_EQ(p.Name, "Setup Tool 2.1.exe");
  EXPECT_EQ(p.Dir, "Deep scan\\Programs");
  EXPECT_EQ(p.Note, "Setup Tool 2.1 by Example Ltd.");
  EXPECT_EQ(counter[found::Kind::Program], 1);
}

TEST(FromHit, RatedAgainstTheAreaHoldingIt) {
  // A partition at 1 MiB whose clusters (4 KiB, counted from its byte 8192)
  // 2 and 3 are used.
  auto bm = std::make_shared<vol::Bitmap>();
  bm->Bits = {0x0C, 0x00};
  bm->Clusters = 16;
  bm->ClusterSize = 4096;
  bm->Base = 8192;
  const int64_t at = 1 << 20, data = at + 8192;
  std::vector<scan::Area> maps = {{at, at + 16 * 4096 + 8192, bm}};
  struct Case {
    const char* name;
    int64_t off, size;
    std::string chance;
  };
  for (const Case& c : {
           Case{"free clusters", data, 8192, "good"},
           Case{"one free, one used", data + 4096, 8192, "partial"},
           Case{"all used", data + 8192, 5000, "lost"},
           Case{"before the first cluster", at, 4096, "lost"},
           Case{"outside every area", 0, 4096, "unknown"},
       }) {
    SCOPED_TRACE(c.name);
    scan::KindCounter counter;
    found::File f = scan::fromHit(hit(c.off, c.size, "jpg"), counter, maps);
    EXPECT_EQ(found::TextOf(f.Chance), c.chance);
    EXPECT_EQ(f.Note, c.chance == "partial" ? "Part of it lies in space used by other files." : "");
  }
}

TEST(FreeRegions, RunsBecomeDeviceRangesAndTouchingOnesJoin) {
  // A FAT-like map: first cluster 2 at byte 16384 of a partition at 1 MiB.
  vol::Bitmap bm;
  bm.Bits = {0b00110001};  // clusters 2 and 6, 7 used; 3..5 and 8, 9 free
  bm.First = 2;
  bm.Clusters = 8;
  bm.ClusterSize = 2048;
  bm.Base = 16384;
  const int64_t base = 1 << 20, c0 = base + 16384;
  std::vector<carve::Region> regions = {{0, c0 + 2048}};  // a gap that ends where cluster 3 starts
  EXPECT_EQ(scan::freeRegions(regions, base, bm), 5 * 2048);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].Off, 0);
  EXPECT_EQ(regions[0].Len, c0 + 4 * 2048);  // lengthened by clusters 3..5
  EXPECT_EQ(regions[1].Off, c0 + 6 * 2048);
  EXPECT_EQ(regions[1].Len, 2 * 2048);
}

void putBMP(std::vector<uint8_t>& d, size_t at) {
  const uint8_t hdr[18] = {'B', 'M', 64, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 40, 0, 0, 0};
  std::copy(std::begin(hdr), std::end(hdr), d.begin() + long(at));
}

TEST(Deep, SkipsKnownSpaceAndListsTheRest) {
  std::vector<uint8_t> data(1 << 20);
  for (size_t at : {0, 65536, 131072}) putBMP(data, at);
  auto dev = std::make_shared<vol::MemDevice>(data);
  vol::Drive d;
  d.Kind = "volume";
  scan::Scan s(d, dev, {}, nullptr);
  std::stop_source never;
  // The file the quick scan listed at 64 KiB is not found a second time.
  Spans known = scan::knownExtents({withExtents({{65536, 4096}})});
  carve::Options co;
  co.Align = 4096;
  ASSERT_TRUE(scan::deep(s, never.get_token(), {{0, 1 << 20}}, 1 << 20, co, known, true));
  auto [list, version] = s.Files();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Extents[0].Off, 0);
  EXPECT_EQ(list[1].Extents[0].Off, 131072);
  EXPECT_EQ(list[1].Name, "Photo 000002.bmp");
  scan::Progress p = s.Progress();
  EXPECT_EQ(p.Phase, "deep");
  EXPECT_EQ(p.Done, 1 << 20);
  EXPECT_TRUE(p.DeepAll);
}

}  // namespace

namespace {

// A PNG made by ImageMagick, cut into two pieces with clusters of other
// data between them, as a file written around live data lies on a volume.
TEST(Deep, FreeSpaceIsCarvedAsOneStreamAroundSpaceInUse) {
  const fixtures::PreparedSet& set = fixtures::Prepared("scan-png");
  if (!set.skip.empty()) GTEST_SKIP() << set.skip;
  ASSERT_EQ(set.error, "");
  std::vector<uint8_t> png = fixtures::ReadFile(set.file("p.png"));
  ASSERT_GT(png.size(), 8192u);

  // Clusters of 4 KiB: the PNG's first two clusters at 8 KiB, live data in
  // the two after them, the rest of the PNG from 24 KiB on.
  const int64_t cs = 4096;
  std::vector<uint8_t> data = fixtures::RandomBytes(256 * 1024, 5);
  std::copy(png.begin(), png.begin() + 2 * cs, data.begin() + 2 * cs);
  std::copy(png.begin() + 2 * cs, png.end(), data.begin() + 6 * cs);
  auto bm = std::make_shared<vol::Bitmap>();
  bm->Bits.assign(8, 0);
  bm->Bits[0] = 0b00110011;  // clusters 0, 1 (before the PNG) and 4, 5 in use
  bm->Clusters = 64;
  bm->ClusterSize = cs;
  auto dev = std::make_shared<vol::MemDevice>(data);
  vol::Drive d;
  d.Kind = "volume";
  scan::Scan s(d, dev, {}, nullptr);
  s.maps = {scan::Area{0, int64_t(data.size()), bm}};
  std::vector<carve::Region> regions;
  int64_t total = scan::freeRegions(regions, 0, *bm);
  ASSERT_EQ(regions.size(), 2u);
  carve::Options co;
  co.Align = cs;
  std::stop_source never;
  ASSERT_TRUE(scan::deep(s, never.get_token(), regions, total, co, {}, false));

  auto [list, version] = s.Files();
  const found::File* hit = nullptr;
  for (const auto& f : list)
    if (f.Ext == "png") hit = &f;
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->Extents, (std::vector<found::Extent>{{2 * cs, 2 * cs}, {6 * cs, int64_t(png.size()) - 2 * cs}}));
  EXPECT_EQ(hit->Chance, found::Chance::Good);
  auto r = found::Content(dev.get(), *hit);
  ASSERT_TRUE(r);
  std::vector<uint8_t> got(png.size());
  EXPECT_EQ((*r)->ReadAt(got, 0).n, png.size());
  EXPECT_EQ(got, png);
  EXPECT_EQ(s.Progress().Done, total);
}

}  // namespace
