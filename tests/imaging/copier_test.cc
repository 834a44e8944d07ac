// Copying a drive into an image: bad sectors become zeros marked in the map,
// bad areas are skipped before they are worked on, a stopped or crashed copy
// resumes to the same image, and what is already there is never overwritten.
#include "imaging/copier.h"

#include <filesystem>

#include "fixtures/wine.h"
#include "imaging/helpers.h"
#include "imaging/image_file.h"

namespace imaging {
namespace {

using namespace imaging::testing;
namespace fs = std::filesystem;

std::vector<uint8_t> mixedSource(size_t size) {
  std::vector<uint8_t> data = fixtures::RandomBytes(size, 19);
  // Zeros over most of the second half, as on a drive with free space.
  std::fill(data.begin() + ptrdiff_t(size / 2), data.end() - 4096, 0);
  return data;
}

TEST(Copier, CopiesAHealthyDriveSparse) {
  fixtures::TempDir dir;
  std::vector<uint8_t> data = mixedSource(4 << 20);
  auto src = std::make_shared<FaultDevice>(data);
  std::string image = dir / "sub/disk.img";  // the folder is made as needed
  Copier c(src, image);
  ASSERT_TRUE(c.Open().has_value());
  ASSERT_TRUE(c.Run({}).has_value());

  EXPECT_EQ(fixtures::ReadFile(image), data);
  Map m = ReadMap(image, int64_t(data.size()));
  EXPECT_EQ(m.Blocks(), BadBlocks(int64_t(data.size()), {}));
  EXPECT_EQ(m.curStatus, kCopied);
  Progress p = c.Snapshot();
  EXPECT_EQ(p.Phase, "finished");
  EXPECT_EQ(p.Done, int64_t(data.size()));
  EXPECT_EQ(p.Bad, 0);
  EXPECT_EQ(p.Left, 0);
  // The ended copy holds the image no longer: a new one can take it up.
  Copier again(src, image);
  EXPECT_TRUE(again.Open().has_value());
  int64_t allocated = AllocatedBytes(image);
  ASSERT_GT(allocated, 0);
  if (!fixtures::UnderWine()) {  // wine makes no sparse files
    EXPECT_LT(allocated, int64_t(data.size()) * 3 / 4) << "the zeros were written";
  }
}

TEST(Copier, BadSectorsBecomeZerosAndAreMapped) {
  struct Case {
    const char* name;
    std::set<int64_t> bad;
  };
  std::set<int64_t> run;
  for (int64_t s = 2040; s < 2060; s++) run.insert(s);  // across the 1 MiB read boundary
  const Case cases[] = {
      {"one sector", {1000}},
      {"a run across two reads", run},
      {"the first and the last sector", {0, 6143}},
      {"scattered, some in skipped areas", {100, 2050, 2200, 2300, 4000, 4001, 4003}},
  };
  std::vector<uint8_t> data = fixtures::RandomBytes(3 << 20, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    auto src = std::make_shared<FaultDevice>(data);
    src->bad = c.bad;
    std::map<int64_t, int> touched;  // reads that touched each bad sector
    src->beforeRead = [&](int64_t off, size_t n) {
      for (int64_t s : c.bad)
        if (s * 512 < off + int64_t(n) && off < (s + 1) * 512) touched[s]++;
    };
    Copier cp(src, dir / "disk.img");
    ASSERT_TRUE(cp.Open().has_value());
    ASSERT_TRUE(cp.Run({}).has_value());
    EXPECT_EQ(fixtures::ReadFile(dir / "disk.img"), Expected(data, c.bad));
    EXPECT_EQ(ReadMap(dir / "disk.img", int64_t(data.size())).Blocks(), BadBlocks(int64_t(data.size()), c.bad));
    Progress p = cp.Snapshot();
    EXPECT_EQ(p.Bad, int64_t(c.bad.size()) * 512);
    EXPECT_EQ(p.Done + p.Bad, int64_t(data.size()));
    // Two copying passes, one trim or scrape, two retries at most.
    for (auto [s, n] : touched) EXPECT_LE(n, 5) << "sector " << s << " was read " << n << " times";
  }
}

// A large bad area: the first pass jumps over most of it, with growing
// skips, and reads the good part behind it before any sector is read alone.
TEST(Copier, SkipsBadAreasBeforeWorkingOnThem) {
  fixtures::TempDir dir;
  std::vector<uint8_t> data = fixtures::RandomBytes(16 << 20, 3);
  auto src = std::make_shared<FaultDevice>(data);
  const int64_t badFrom = 1 << 20, badTo = 2 << 20;
  for (int64_t s = badFrom / 512; s < badTo / 512; s++) src->bad.insert(s);
  Options opt;
  opt.Block = 64 << 10;
  opt.MinSkip = 64 << 10;
  opt.Retries = 0;
  bool firstPass = true;
  int64_t last = -1, reads = 0, firstSectorRead = -1, firstTailRead = -1;
  int firstPassReadsInBadArea = 0;
  src->beforeRead = [&](int64_t off, size_t n) {
    reads++;
    if (off < last) firstPass = false;  // the first pass only goes forward
    last = off;
    if (firstPass && off < badTo && off + int64_t(n) > badFrom) firstPassReadsInBadArea++;
    if (n == 512 && firstSectorRead < 0) firstSectorRead = reads;
    if (off >= badTo + (1 << 20) && firstTailRead < 0) firstTailRead = reads;
  };
  ASSERT_TRUE(CopyOnce(src, dir / "disk.img", opt).has_value());
  EXPECT_LT(firstTailRead, firstSectorRead);
  EXPECT_LE(firstPassReadsInBadArea, 6) << "of " << (badTo - badFrom) / opt.Block << " blocks";
  std::set<int64_t> bad(src->bad.begin(), src->bad.end());
  EXPECT_EQ(fixtures::ReadFile(dir / "disk.img"), Expected(data, bad));
}

// Stopped at different moments (or crashed: the files taken as they were
// mid-copy), the copy resumes from its map to the image of an unbroken run.
TEST(Copier, ResumesToTheSameImage) {
  std::vector<uint8_t> data = fixtures::RandomBytes(1 << 20, 11);
  const std::set<int64_t> bad = {100, 101, 127, 128, 700, 1500};
  Options opt;
  opt.Block = 64 << 10;
  fixtures::TempDir ref;
  {
    auto src = std::make_shared<FaultDevice>(data);
    src->bad = bad;
    ASSERT_TRUE(CopyOnce(src, ref / "disk.img", opt).has_value());
  }
  std::vector<uint8_t> want = fixtures::ReadFile(ref / "disk.img");
  std::vector<Block> wantMap = ReadMap(ref / "disk.img", int64_t(data.size())).Blocks();

  for (bool crash : {false, true}) {
    for (int stopAt : {2, 9, 20, 40, 80, 130}) {  // in both copying passes, trimming, scraping, retrying
      SCOPED_TRACE((crash ? "crash at read " : "stop at read ") + std::to_string(stopAt));
      fixtures::TempDir dir, later;
      auto src = std::make_shared<FaultDevice>(data);
      src->bad = bad;
      std::stop_source stop;
      int reads = 0;
      src->beforeRead = [&](int64_t, size_t) {
        if (++reads != stopAt) return;
        if (!crash) {
          stop.request_stop();
          return;
        }
        fs::copy_file(dir / "disk.img", later / "disk.img");
        fs::copy_file(dir / "disk.img.map", later / "disk.img.map");
      };
      Options o = opt;
      if (crash) o.SaveEvery = std::chrono::milliseconds(0);  // a map after every step
      base::Status st = CopyOnce(src, dir / "disk.img", o, stop.get_token());
      std::string image = dir / "disk.img";
      if (crash) {
        ASSERT_TRUE(st.has_value());
        image = later / "disk.img";
      } else {
        ASSERT_TRUE(base::IsCancelled(st.error()));
      }
      src->beforeRead = nullptr;
      Copier again(src, image, opt);
      ASSERT_TRUE(again.Open().has_value());
      EXPECT_TRUE(again.Resumed());
      ASSERT_TRUE(again.Run({}).has_value());
      EXPECT_EQ(fixtures::ReadFile(image), want);
      EXPECT_EQ(ReadMap(image, int64_t(data.size())).Blocks(), wantMap);
    }
  }
}

// Sectors that fail a few times before they read: the retry passes get them.
TEST(Copier, RetriesBadSectorsABoundedNumberOfTimes) {
  fixtures::TempDir dir;
  std::vector<uint8_t> data = fixtures::RandomBytes(1 << 20, 2);
  auto src = std::make_shared<FaultDevice>(data);
  src->bad = {10, 20};
  std::map<int64_t, int> failures;
  const std::map<int64_t, int> allowed = {{10, 3}, {20, 100}};  // 10 reads on its 4th try
  src->beforeRead = [&](int64_t off, size_t n) {
    for (auto [s, limit] : allowed)
      if (s * 512 < off + int64_t(n) && off < (s + 1) * 512 && ++failures[s] > limit) src->bad.erase(s);
  };
  Options opt;
  opt.Retries = 2;
  ASSERT_TRUE(CopyOnce(src, dir / "disk.img", opt).has_value());
  EXPECT_EQ(fixtures::ReadFile(dir / "disk.img"), Expected(data, {20}));
  EXPECT_EQ(ReadMap(dir / "disk.img", int64_t(data.size())).Blocks(), BadBlocks(int64_t(data.size()), {20}));
  EXPECT_EQ(failures[20], 4);  // the first pass, the trim, two retries
}

TEST(Copier, NeverOverwritesWhatIsThere) {
  std::vector<uint8_t> data = fixtures::RandomBytes(1 << 20, 1);
  struct Case {
    const char* name;
    bool image, map;
    std::string mapText;
    const char* want;
  };
  const Case cases[] = {
      {"an image without a map", true, false, "", "already there"},
      {"a map without an image", false, true, "0 ? 1\n0 0x100000 ?\n", "no image beside it"},
      {"a map of a larger drive", true, true, "0 ? 1\n0 0x200000 ?\n", "cannot be used"},
      {"a damaged map", true, true, "0 ? 1\nrubbish\n", "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    std::vector<uint8_t> old(4096, 0xAB);
    if (c.image) fixtures::WriteFile(dir / "disk.img", old);
    if (c.map) fixtures::WriteFile(dir / "disk.img.map", std::vector<uint8_t>(c.mapText.begin(), c.mapText.end()));
    Copier cp(std::make_shared<FaultDevice>(data), dir / "disk.img");
    base::Status st = cp.Open();
    ASSERT_FALSE(st.has_value());
    EXPECT_NE(st.error().text().find(c.want), std::string::npos) << st.error().text();
    if (c.image) {
      EXPECT_EQ(fixtures::ReadFile(dir / "disk.img"), old);
    }
    EXPECT_EQ(fs::exists(dir / "disk.img.map"), c.map);
  }
}

// Continuing a copy into an image that holds other bytes where its map says
// nothing was copied: unreadable sectors and zero areas still end as zeros.
TEST(Copier, AResumedImageEndsWithZerosWhereNothingWasRead) {
  fixtures::TempDir dir;
  std::vector<uint8_t> data = mixedSource(2 << 20);
  auto src = std::make_shared<FaultDevice>(data);
  src->bad = {9, 3000};
  fixtures::WriteFile(dir / "disk.img", std::vector<uint8_t>(data.size(), 0xEE));
  std::string map = "0 ? 1\n0 0x200000 ?\n";
  fixtures::WriteFile(dir / "disk.img.map", std::vector<uint8_t>(map.begin(), map.end()));
  Copier c(src, dir / "disk.img");
  ASSERT_TRUE(c.Open().has_value());
  EXPECT_TRUE(c.Resumed());
  ASSERT_TRUE(c.Run({}).has_value());
  EXPECT_EQ(fixtures::ReadFile(dir / "disk.img"), Expected(data, {9, 3000}));
}

// The blocks decide what is left to do, whatever the status line says, and
// the image ends exactly as long as the source.
TEST(Copier, ResumeFollowsTheBlocksAndTheSourcesSize) {
  const int64_t size = 1 << 20;
  std::vector<uint8_t> data = fixtures::RandomBytes(size_t(size), 23);
  struct Case {
    const char* name;
    std::string map;
    int64_t imageSize;
  };
  const Case cases[] = {
      {"finished over untried areas", "0 +\n0 0x100000 ?\n", size},
      {"retrying over untried areas", "0x1000 - 2\n0 0x80000 +\n0x80000 0x80000 ?\n", size},
      {"a phase of another tool", "0 F\n0 0x40000 +\n0x40000 0xC0000 ?\n", size},
      {"trimming over untried and untrimmed", "0 * 1\n0 0x1000 ?\n0x1000 0xFF000 *\n", size},
      {"an image longer than the source", "0 + 1\n0 0x100000 +\n", size + 3 * 4096 + 5},
      {"an image shorter than the source", "0 ? 1\n0 0x100000 ?\n", size / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    // The image holds the source's bytes where the map says they were
    // copied (and, for simplicity, everywhere), then whatever is past it.
    std::vector<uint8_t> old = data;
    old.resize(size_t(c.imageSize), 0xEE);
    fixtures::WriteFile(dir / "disk.img", old);
    fixtures::WriteFile(dir / "disk.img.map", std::vector<uint8_t>(c.map.begin(), c.map.end()));
    auto src = std::make_shared<FaultDevice>(data);
    int64_t read = 0;
    src->beforeRead = [&](int64_t, size_t n) { read += int64_t(n); };
    Copier cp(src, dir / "disk.img");
    ASSERT_TRUE(cp.Open().has_value());
    ASSERT_TRUE(cp.Run({}).has_value());
    Progress p = cp.Snapshot();
    EXPECT_EQ(p.Done, size);
    EXPECT_EQ(p.Untried, 0);
    EXPECT_EQ(p.Phase, "finished");
    EXPECT_EQ(fixtures::ReadFile(dir / "disk.img"), data);
    EXPECT_EQ(ReadMap(dir / "disk.img", size).Blocks(), BadBlocks(size, {}));
    Map before = *Parse(c.map, size);
    EXPECT_EQ(read, before.Sum().untried + before.Sum().failed()) << "only what was left is read";
  }
}

}  // namespace
}  // namespace imaging
