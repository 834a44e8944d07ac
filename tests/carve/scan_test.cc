// The scanner's walk: aligned candidate positions, regions, jumps past hits
// and known space, unreadable blocks, progress and cancellation. Headers are
// BMP and RIFF, whose size stands in the header.
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "carve/carve.h"
#include "fixtures/tools.h"

namespace carve {
namespace {

void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) b[off + i] = uint8_t(v >> (8 * i));
}

// A BMP header claiming size bytes.
void bmpAt(std::vector<uint8_t>& b, size_t off, uint32_t size) {
  b[off] = 'B', b[off + 1] = 'M';
  put32(b, off + 2, size);
  put32(b, off + 6, 0);
  put32(b, off + 10, 54);
  put32(b, off + 14, 40);
}

void riffAt(std::vector<uint8_t>& b, size_t off, const char* form, uint32_t sizeField) {
  std::copy_n("RIFF", 4, b.begin() + off);
  put32(b, off + 4, sizeField);
  std::copy_n(form, 4, b.begin() + off + 8);
}

struct Outcome {
  std::vector<Hit> hits;
  std::vector<int64_t> progress;
  base::Status status;
  std::vector<std::pair<int64_t, int64_t>> spots() const {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const Hit& h : hits) out.push_back({h.Off, h.Size});
    return out;
  }
};

Outcome scan(vol::ReaderAt& dev, int64_t size, std::vector<Region> regions, Options opt = {},
         std::stop_token stop = {}) {
  Outcome r;
  r.status = Scan(stop, dev, size, regions, opt, [&](int64_t d) { r.progress.push_back(d); },
                  [&](Hit h) { r.hits.push_back(std::move(h)); });
  return r;
}

using Spots = std::vector<std::pair<int64_t, int64_t>>;

TEST(Scan, ResumesAtTheAlignedEndOfEachHit) {
  std::vector<uint8_t> b(8192, 0);
  bmpAt(b, 0, 1024);   // ends exactly where the next header is
  bmpAt(b, 1024, 1000);  // ends inside a sector: the next position is 2048
  bmpAt(b, 1536, 600);   // inside the previous file: never tested
  bmpAt(b, 2048, 100);
  vol::MemDevice dev(b);
  Outcome r = scan(dev, dev.Size(), {{0, dev.Size()}});
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.spots(), (Spots{{0, 1024}, {1024, 1000}, {2048, 100}}));
  EXPECT_EQ(r.hits[0].Ext, "bmp");
  EXPECT_EQ(r.progress, (std::vector<int64_t>{8192}));
}

TEST(Scan, PlacesCandidatesOnTheGridOfBaseAndAlign) {
  std::vector<uint8_t> b(16384, 0);
  bmpAt(b, 0, 100);     // before Base
  bmpAt(b, 256, 100);   // off the 512 grid
  bmpAt(b, 1536, 100);  // Base + 1 * 1024
  bmpAt(b, 2048, 100);  // off the grid of Base 512, align 1024
  bmpAt(b, 2560, 100);
  vol::MemDevice dev(b);
  struct Case {
    int64_t align, base;
    Region region;
    Spots want;
  } cases[] = {
      {0, 0, {0, 4096}, {{0, 100}, {1536, 100}, {2048, 100}, {2560, 100}}},
      {-5, 0, {100, 4096}, {{1536, 100}, {2048, 100}, {2560, 100}}},  // starts at 512
      {1024, 512, {0, 4096}, {{1536, 100}, {2560, 100}}},           // starts at Base
      {1024, 512, {1537, 4096}, {{2560, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "align " << c.align << " base " << c.base);
    Outcome r = scan(dev, dev.Size(), {c.region}, Options{c.align, c.base, nullptr});
    EXPECT_EQ(r.spots(), c.want);
  }
}

TEST(Scan, EachRegionStartsAfreshAfterAHitRanPastIt) {
  std::vector<uint8_t> b(8192, 0);
  bmpAt(b, 512, 2048);   // runs from region one into region two
  bmpAt(b, 1024, 100);   // inside that file, but region two starts here
  bmpAt(b, 3072, 100);
  vol::MemDevice dev(b);
  Outcome r = scan(dev, dev.Size(), {{0, 1024}, {1024, 4096}});
  EXPECT_EQ(r.spots(), (Spots{{512, 2048}, {1024, 100}, {3072, 100}}));
  EXPECT_EQ(r.progress, (std::vector<int64_t>{1024, 1024 + 4096}));
}

TEST(Scan, SkipsKnownSpace) {
  std::vector<uint8_t> b(8192, 0);
  bmpAt(b, 512, 100);
  bmpAt(b, 1024, 100);  // in the known range [1000, 3000)
  bmpAt(b, 2560, 100);
  bmpAt(b, 3072, 100);
  vol::MemDevice dev(b);
  std::vector<int64_t> asked;
  Options opt;
  opt.Skip = [&](int64_t off) -> int64_t {
    asked.push_back(off);
    return off >= 1000 && off < 3000 ? 3000 : 0;
  };
  Outcome r = scan(dev, dev.Size(), {{0, dev.Size()}}, opt);
  EXPECT_EQ(r.spots(), (Spots{{512, 100}, {3072, 100}}));
  // Positions inside a hit or the known range are not asked about.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 2560), 0);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 1024), 1);
}

TEST(Scan, DropsAHitThatEndsBeyondTheDevice) {
  for (int64_t over : {0, 1}) {
    std::vector<uint8_t> b(4096, 0);
    bmpAt(b, 3072, uint32_t(1024 + over));
    vol::MemDevice dev(b);
    Outcome r = scan(dev, dev.Size(), {{0, dev.Size()}});
    EXPECT_EQ(r.hits.size(), over ? 0u : 1u) << "over by " << over;
  }
}

TEST(Scan, AHitMayEndBeyondItsRegionButNotBeyondTheGivenSize) {
  std::vector<uint8_t> b(8192, 0);
  bmpAt(b, 0, 3000);
  vol::MemDevice dev(b);
  EXPECT_EQ(scan(dev, 4096, {{0, 512}}).spots(), (Spots{{0, 3000}}));
  EXPECT_TRUE(scan(dev, 2048, {{0, 512}}).hits.empty());
}

// A device whose reads fail for one range of offsets.
class HoleDevice : public vol::ReaderAt {
 public:
  HoleDevice(std::vector<uint8_t> b, int64_t holeOff, int64_t holeLen)
      : dev_(std::move(b)), off_(holeOff), len_(holeLen) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    int64_t end = off + int64_t(buf.size());
    if (end > off_ && off < off_ + len_) {
      size_t n = off < off_ ? size_t(off_ - off) : 0;
      base::ReadResult r = dev_.ReadAt(buf.first(n), off);
      std::fill(buf.begin() + n, buf.end(), 0);
      return {r.n, base::Error("input/output error")};
    }
    return dev_.ReadAt(buf, off);
  }

 private:
  vol::MemDevice dev_;
  int64_t off_, len_;
};

TEST(Scan, PassesOverUnreadableBlocks) {
  constexpr int64_t MiB = 1 << 20;
  std::vector<uint8_t> b(size_t(10 * MiB), 0);
  bmpAt(b, 4 * MiB + 512, 100);  // in the second block, which cannot be read
  bmpAt(b, 8 * MiB + 512, 100);
  HoleDevice dev(b, 6 * MiB, 4096);
  Outcome r = scan(dev, int64_t(b.size()), {{0, int64_t(b.size())}});
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.spots(), (Spots{{8 * MiB + 512, 100}}));
  // The unreadable block counts but is not reported on its own.
  EXPECT_EQ(r.progress, (std::vector<int64_t>{4 * MiB, 10 * MiB}));
}

TEST(Scan, StopsWhenCancelled) {
  std::vector<uint8_t> b(4096, 0);
  bmpAt(b, 0, 100);
  vol::MemDevice dev(b);
  std::stop_source stop;
  stop.request_stop();
  Outcome r = scan(dev, dev.Size(), {{0, dev.Size()}}, {}, stop.get_token());
  ASSERT_FALSE(r.status);
  EXPECT_TRUE(base::IsCancelled(r.status.error()));
  EXPECT_TRUE(r.hits.empty());
}

TEST(Scan, HeaderRules) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> lay;
    Spots want;
    const char* ext;
  } cases[] = {
      {"bmp of 64 bytes", [](auto& b) { bmpAt(b, 0, 64), put32(b, 10, 26); }, {{0, 64}}, "bmp"},
      {"bmp of 63 bytes", [](auto& b) { bmpAt(b, 0, 63), put32(b, 10, 26); }, {}, ""},
      {"bmp over 300 MiB", [](auto& b) { bmpAt(b, 0, 314572801); }, {}, ""},
      {"bmp with pixels at its end", [](auto& b) { bmpAt(b, 0, 100), put32(b, 10, 100); }, {}, ""},
      {"bmp with pixels at 25", [](auto& b) { bmpAt(b, 0, 100), put32(b, 10, 25); }, {}, ""},
      {"bmp with reserved bytes", [](auto& b) { bmpAt(b, 0, 100), b[8] = 1; }, {}, ""},
      {"bmp with info size 41", [](auto& b) { bmpAt(b, 0, 100), put32(b, 14, 41); }, {}, ""},
      {"bmp with info size 124", [](auto& b) { bmpAt(b, 0, 100), put32(b, 14, 124); }, {{0, 100}}, "bmp"},
      {"avi", [](auto& b) { riffAt(b, 0, "AVI ", 1000); }, {{0, 1008}}, "avi"},
      {"wav", [](auto& b) { riffAt(b, 0, "WAVE", 56); }, {{0, 64}}, "wav"},
      {"webp", [](auto& b) { riffAt(b, 0, "WEBP", 100); }, {{0, 108}}, "webp"},
      {"riff of 48 bytes", [](auto& b) { riffAt(b, 0, "WAVE", 40); }, {}, ""},
      {"riff of another form", [](auto& b) { riffAt(b, 0, "RMID", 1000); }, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b(2048, 0);
    c.lay(b);
    vol::MemDevice dev(b);
    Outcome r = scan(dev, dev.Size(), {{0, dev.Size()}});
    EXPECT_EQ(r.spots(), c.want);
    if (!r.hits.empty()) {
      EXPECT_EQ(r.hits[0].Ext, c.ext);
    }
  }
}

TEST(Scan, NeedsSixteenBytesOfHeader) {
  std::vector<uint8_t> b(1024 + 15, 0);
  bmpAt(b, 0, 64);
  riffAt(b, 1024, "AVI ", 0);  // only 15 bytes left on the device
  vol::MemDevice dev(b);
  EXPECT_EQ(scan(dev, dev.Size(), {{0, dev.Size()}}).spots(), (Spots{{0, 64}}));
}

}  // namespace
}  // namespace carve
