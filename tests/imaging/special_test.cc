// Pipes, links and folders nobody can write to in the places a copy reads
// or writes: each is refused at once with its own line, never waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/fake_platform.h"
#include "fixtures/tools.h"
#include "imaging/copier.h"
#include "imaging/target.h"
#include "vol/device.h"

namespace imaging {
namespace {

namespace fs = std::filesystem;

TEST(CopySpecialFiles, RefusedByTheCheckAndByTheCopy) {
  fixtures::TempDir dir;
  // Three traps are set up: a FIFO as the image, a regular image whose map is a FIFO, and an image
  // whose map is a symlink back to the image itself.
  ASSERT_EQ(::mkfifo((dir / "fifo.img").c_str(), 0600), 0);
  fixtures::WriteFile(dir / "piped.img", {1});
  ASSERT_EQ(::mkfifo((dir / "piped.img.map").c_str(), 0600), 0);
  fixtures::WriteFile(dir / "self.img", {1});
  fs::create_symlink(dir / "self.img", dir / "self.img.map");
  vol::Drive src;
  src.ID = "img:1";
  src.Kind = "disk";
  src.Path = dir / "source.img";
  struct Case {
    const char* name;
    std::string path;
    const char* error;
  };
  const Case cases[] = {
      {"a pipe as the image", dir / "fifo.img", "This is not a regular file."},
      {"a pipe as the map", dir / "piped.img", "The map beside this file is not a regular file."},
      {"a map linked to the image", dir / "self.img", "The map of this copy would be written over the copy itself."},
      {"a folder no file can be made in", "/proc/self/copy.img", "This folder cannot be written to."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake platform places every path on "host", which is not the source drive. So the drive
    // rule passes and only each path's own problem is left to refuse it.
    apptest::FakePlatform pf;
    pf.where = {"host", {}};
    TargetCheck t = CheckTarget(pf, src, 1 << 20, c.path);
    EXPECT_EQ(t.error, c.error);
    EXPECT_FALSE(t.ok);
  }
  // The copy itself refuses them too, without waiting for a writer.
  auto dev = std::make_shared<vol::MemDevice>(std::vector<uint8_t>(1 << 20, 7));
  // Opening a FIFO for writing blocks until a reader appears. Open must therefore refuse it before
  // that happens, or this loop would hang.
  for (const char* name : {"fifo.img", "piped.img"}) {
    Copier c(dev, dir / name);
    base::Status st = c.Open();
    ASSERT_FALSE(st.has_value()) << name;
    EXPECT_NE(st.error().text().find("is not a regular file"), std::string::npos) << st.error().text();
  }
}

TEST(CopySpecialFiles, APipeIsNoSource) {
  fixtures::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A FIFO as the source must be refused by FileDevice::Open itself, not waited on for a writer.
  auto dev = vol::FileDevice::Open(dir / "fifo");
  ASSERT_FALSE(dev.has_value());
  EXPECT_NE(dev.error().text().find("neither a drive nor a disk image file"), std::string::npos)
      << dev.error().text();
}

}  // namespace
}  // namespace imaging
