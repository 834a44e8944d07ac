// Copies through real kernel read errors (a FUSE file system that fails
// chosen byte ranges with EIO, or answers slowly) and onto a target drive
// that fills up.
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures/faultfs.h"
#include "imaging/helpers.h"
#include "vol/device.h"

namespace imaging {
namespace {

using namespace imaging::testing;
namespace fs = std::filesystem;

TEST(CopierFaults, RealReadErrorsBecomeZerosAndBadSectorsInTheMap) {
  fixtures::TempDir dir, out;
  std::vector<uint8_t> data = fixtures::RandomBytes(4 << 20, 23);
  std::string backing = dir / "disk.img";
  fixtures::WriteFile(backing, data);
  struct stat before {};
  ASSERT_EQ(stat(backing.c_str(), &before), 0);
  // One bad sector, a bad run across a 1 MiB read, and a slow stretch.
  fixtures::FaultFs ffs(backing, {{40960, 41472}, {(1 << 20) - 2048, (1 << 20) + 1536}},
                        {{3 << 20, (3 << 20) + 262144, 30}});
  if (!ffs.ok()) GTEST_SKIP() << ffs.why();

  auto src = vol::FileDevice::Open(ffs.Path());
  ASSERT_TRUE(src.has_value());
  std::string image = out / "copy.img";
  ASSERT_TRUE(CopyOnce(*src, image).has_value());

  std::set<int64_t> bad = {80};
  for (int64_t s = ((1 << 20) - 2048) / 512; s < ((1 << 20) + 1536) / 512; s++) bad.insert(s);
  EXPECT_EQ(fixtures::ReadFile(image), Expected(data, bad));
  EXPECT_EQ(ReadMap(image, int64_t(data.size())).Blocks(), BadBlocks(int64_t(data.size()), bad));

  if (fixtures::HaveTool("ddrescuelog")) {
    fixtures::RunResult listed = fixtures::Run("ddrescuelog -b 512 -l- '" + MapPathFor(image) + "'");
    ASSERT_EQ(listed.code, 0) << listed.out;
    std::string want;
    for (int64_t s : bad) want += std::to_string(s) + "\n";
    EXPECT_EQ(listed.out, want);
  }
  // The source was only read.
  for (const auto& r : ffs.Reads()) EXPECT_GE(r.result, -5) << "not a read result";
  struct stat after {};
  ASSERT_EQ(stat(backing.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(fixtures::ReadFile(backing), data);
}

// A small target drive (a tmpfs of 2 MiB) fills up: the copy stops with a
// clear error, and its map, still valid, lets it go on elsewhere.
TEST(CopierFaults, AFullTargetStopsTheCopyWithAResumableMap) {
  fixtures::TempDir small, roomy;
  if (mount("tmpfs", small.path().c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "a tmpfs cannot be mounted here";
  struct unmount {
    std::string p;
    ~unmount() { umount2(p.c_str(), MNT_DETACH); }
  } guard{small.path()};

  std::vector<uint8_t> data = fixtures::RandomBytes(4 << 20, 29);
  auto src = std::make_shared<FaultDevice>(data);
  std::string image = small / "disk.img";
  base::Status st = CopyOnce(src, image);
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().text().find("is the target drive full?"), std::string::npos) << st.error().text();

  Map m = ReadMap(image, int64_t(data.size()));
  ASSERT_EQ(m.Size(), int64_t(data.size())) << "the map cannot be read";
  std::vector<uint8_t> got = fixtures::ReadFile(image);
  int64_t copied = 0;
  for (const Block& b : m.Blocks()) {
    if (b.status != kCopied) continue;
    copied += b.size;
    EXPECT_TRUE(std::equal(data.begin() + b.pos, data.begin() + b.end(), got.begin() + b.pos));
  }
  EXPECT_GT(copied, 0);

  fs::copy_file(image, roomy / "disk.img");
  fs::copy_file(MapPathFor(image), roomy / "disk.img.map");
  Copier again(src, roomy / "disk.img");
  ASSERT_TRUE(again.Open().has_value());
  EXPECT_TRUE(again.Resumed());
  ASSERT_TRUE(again.Run({}).has_value());
  EXPECT_EQ(fixtures::ReadFile(roomy / "disk.img"), data);
}

}  // namespace
}  // namespace imaging
