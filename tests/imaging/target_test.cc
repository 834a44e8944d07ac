// Where a copy may be written: each rule refuses the path it is meant for,
// and a copy to continue is told apart from a name that is taken.
#include "imaging/target.h"

#include <gtest/gtest.h>

#include "app/fake_platform.h"
#include "fixtures/tools.h"

namespace imaging {
namespace {

struct roomPlatform : apptest::FakePlatform {
  // FreeSpace returns this value for any path. The "unknown free space" case passes with -1.
  int64_t free = -1;
  int64_t FreeSpace(const std::string&) override { return free; }
};

TEST(CopyTarget, EachRuleRefusesItsCase) {
  fixtures::TempDir dir;
  fixtures::WriteFile(dir / "taken.img", {1, 2, 3});
  fixtures::WriteFile(dir / "lost.img.map", {'0'});
  fixtures::WriteFile(dir / "source.img", std::vector<uint8_t>(4096));
  const std::string nul = dir / std::string("a\0b.img", 7);
  vol::Drive vol;
  vol.ID = "vol:/data";
  vol.Kind = "volume";
  vol.Path = dir / "source.img";
  vol::Drive disk;
  disk.ID = "disk:2";
  disk.Kind = "disk";
  disk.Disk = 2;
  const int64_t size = 100 << 20;
  struct Case {
    const char* name;
    vol::Drive src;
    std::string path;
    vol::Where where;
    int64_t free;
    const char* error;  // empty: the path passes
  };
  // The second field of where lists disk numbers. {3, 2} includes disk 2, the copied disk, while
  // {3} does not. The room needed is the size plus 1 MiB: 100 MiB + 1048575 is refused and 100 MiB
  // + 1048576 passes. The too-long image name has 254 characters, and its map name, with ".map"
  // added, has 258.
  const Case cases[] = {
      {"no path", vol, "  ", {"host", {}}, -1, "Choose where to save the copy."},
      // The image and its map would both go to ".../a", one over the other.
      {"a NUL inside", vol, nul, {"host", {}}, -1, "The path contains a control character."},
      {"a line end inside", vol, dir / "a\nb.img", {"host", {}}, -1, "The path contains a control character."},
      {"below a file", vol, dir / "taken.img/copy.img", {"host", {}}, -1, "Part of this path is a file, not a folder."},
      {"a name too long for its map", vol, dir / (std::string(250, 'n') + ".img"), {"host", {}}, -1, "The file name is too long."},
#ifdef _WIN32
      {"a relative path", vol, "copy.img", {"host", {}}, -1, "Choose a full path for the copy, such as E:\\Copies\\disk.img."},
#else
      {"a relative path", vol, "copy.img", {"host", {}}, -1, "Choose a full path for the copy, such as /media/usb/Copies/disk.img."},
#endif
      {"a folder", vol, dir.path().string(), {"host", {}}, -1, "This is a folder."},
      {"the source file itself", vol, dir / "source.img", {"host", {}}, -1, "This file is on the drive you are copying."},
      {"on the copied volume", vol, dir / "new.img", {"vol:/data", {1}}, -1, "This file is on the drive you are copying."},
      {"on a volume of the copied disk", disk, dir / "new.img", {"vol:/e", {3, 2}}, -1, "This file is on the drive you are copying."},
      {"on no known drive", vol, dir / "new.img", {"", {}}, -1, "File Recovery cannot tell which drive this file would be on."},
      {"a name that is taken", vol, dir / "taken.img", {"host", {}}, -1, "There is already a file of that name."},
      {"a map without its image", vol, dir / "lost.img", {"host", {}}, -1, "There is a map of that name, but no image beside it."},
      {"one byte too little room", vol, dir / "new.img", {"host", {}}, size + 1048575, "There is not enough free space there."},
      {"just enough room", vol, dir / "new.img", {"host", {}}, size + 1048576, ""},
      {"unknown free space", disk, dir / "new.img", {"vol:/e", {3}}, -1, ""},
  };
  // Each case gets a fresh platform. None of these paths has both an image and a map, so none may
  // be taken as a copy to continue.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    roomPlatform pf;
    pf.where = c.where;
    pf.free = c.free;
    TargetCheck t = CheckTarget(pf, c.src, size, c.path);
    EXPECT_EQ(t.error, c.error);
    EXPECT_EQ(t.ok, std::string(c.error).empty());
    EXPECT_FALSE(t.resume);
  }
}

// With a 1 MiB image and its map already there, the path is a copy to continue. The room it needs
// is the 4 MiB source less the 1 MiB already held, that is 3 MiB, and 4 MiB free is enough.
TEST(CopyTarget, AnImageWithItsMapIsContinuedAndNeedsOnlyTheRest) {
  fixtures::TempDir dir;
  fixtures::WriteFile(dir / "copy.img", fixtures::RandomBytes(1 << 20, 1));
  fixtures::WriteFile(dir / "copy.img.map", {'0'});
  roomPlatform pf;
  pf.where = {"host", {}};
  pf.free = 4 << 20;
  vol::Drive src;
  src.ID = "img:1";
  src.Kind = "disk";
  TargetCheck t = CheckTarget(pf, src, 4 << 20, dir / "copy.img");
  EXPECT_TRUE(t.ok) << t.error;
  EXPECT_TRUE(t.resume);
  EXPECT_EQ(t.need, 3 << 20);
}

}  // namespace
}  // namespace imaging
