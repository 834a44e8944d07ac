// velmarine-recovery image SOURCE DEST: the exit codes a script relies on,
// a copy through real read errors, and a second run that continues a copy.
#include <gtest/gtest.h>

#include "fixtures/faultfs.h"
#include "fixtures/tools.h"
#include "imaging/image_file.h"
#include "imaging/map.h"

namespace {

// Runs the built executable's image command through a shell, with stdin taken from /dev/null so
// the command cannot wait for input. It returns the exit code and the output.
fixtures::RunResult image(const std::string& args) {
  return fixtures::Run(std::string(VM_RECOVERY_EXE) + " image " + args + " </dev/null");
}

TEST(ImageCommand, ExitCodes) {
  fixtures::TempDir dir;
  std::vector<uint8_t> data = fixtures::RandomBytes(2 << 20, 8);
  fixtures::WriteFile(dir / "src.img", data);
  struct Case {
    const char* name;
    std::string args;
    int code;
    const char* says;
  };
  // The cases run in order and share dir. The fourth creates out/a.img, so the command must create
  // the out folder. The fifth then finds that copy and continues it.
  const Case cases[] = {
      {"no destination", dir / "src.img", 2, "DEST is missing"},
      {"onto the source", dir / "src.img " + dir / "src.img", 2, "This file is on the drive you are copying."},
      {"no such source", dir / "none.img " + dir / "a.img", 3, "no drive or image file"},
      {"a copy of every byte", dir / "src.img " + dir / "out/a.img", 0, "0 bytes unreadable"},
      {"the same copy again", dir / "src.img " + dir / "out/a.img", 0, "Continuing the copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::RunResult r = image(c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  // After both runs, the image must equal the source byte for byte.
  EXPECT_EQ(fixtures::ReadFile(dir / "out/a.img"), data);
  EXPECT_EQ(image("--help").code, 0);
}

TEST(ImageCommand, UnreadableSectorsEndWithExitCodeOne) {
  fixtures::TempDir dir, out;
  std::vector<uint8_t> data = fixtures::RandomBytes(1 << 20, 9);
  fixtures::WriteFile(dir / "disk.img", data);
  // Reads of bytes 65536 up to 66560 through ffs.Path() fail, a 1024-byte range. If the fault
  // layer cannot be set up on this machine, the test is skipped rather than failed.
  fixtures::FaultFs ffs(dir / "disk.img", {{65536, 66560}});
  if (!ffs.ok()) GTEST_SKIP() << ffs.why();
  fixtures::RunResult r = image(ffs.Path() + " " + out / "copy.img");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("1.0 kB unreadable"), std::string::npos) << r.out;
  // Bytes that could not be read are expected as zeros in the copy.
  std::fill(data.begin() + 65536, data.begin() + 66560, 0);
  EXPECT_EQ(fixtures::ReadFile(out / "copy.img"), data);
  base::Result<std::string> text = imaging::ReadMapFile(out / "copy.img.map");
  ASSERT_TRUE(text.has_value());
  // The map is parsed against the 1 MiB source size. Its bad total must be the 1024 failed bytes,
  // which is the "1.0 kB" reported in the output.
  base::Result<imaging::Map> m = imaging::Parse(*text, 1 << 20);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->Sum().bad, 1024);
}

}  // namespace
