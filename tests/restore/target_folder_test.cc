// Targets that cannot hold recovered files, told before anything is read:
// files and other things that are not folders, names too long to make, and
// folders the system will not let us write to.
#include "restore/target_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures/tools.h"

namespace restore {
namespace {

namespace fs = std::filesystem;

TEST(TargetFolder, EachUnusableTargetHasItsOwnLine) {
  fixtures::TempDir dir;
  fixtures::WriteFile(dir / "file", {1});
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "file", dir / "link");
  const std::string notFolder = "This is a file, not a folder.";
  const std::string below = "Part of this path is a file, not a folder.";
  struct Case {
    const char* what;
    std::string path;
    std::string shape;     // FolderShape's error
    std::string writable;  // FolderWritable's error (asked when the shape passes)
  };
  std::string deep = dir.path().string();
  for (int i = 0; i < 20; i++) deep += "/" + std::string(250, 'x');
  const Case cases[] = {
      {"a folder", dir.path().string(), "", ""},
      {"a folder still to be made", dir / "new/deeper", "", ""},
      {"a file", dir / "file", notFolder, ""},
      {"a FIFO", dir / "fifo", notFolder, ""},
      {"a link to a file", dir / "link", notFolder, ""},
      {"below a file", dir / "file/sub/deeper", below, ""},
      {"below a FIFO", dir / "fifo/sub", below, ""},
      {"a name of 5,000 characters", dir / std::string(5000, 'x'), "A folder name in this path is too long.", ""},
      {"a name of 255 bytes", dir / std::string(255, 'x'), "", ""},
      {"a path longer than the system takes", deep, "This path is too long.", ""},
      {"a folder no file can be made in", "/proc/self", "", "This folder cannot be written to."},
      {"below such a folder", "/proc/self/new", "", "This folder cannot be written to."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FolderProblem shape = FolderShape(c.path);
    EXPECT_EQ(shape.error, c.shape);
    EXPECT_EQ(shape.hint.empty(), c.shape.empty());
    if (shape) continue;
    FolderProblem w = FolderWritable(c.path);
    EXPECT_EQ(w.error, c.writable);
    if (w) {
      EXPECT_NE(w.hint.find("the system says: "), std::string::npos) << w.hint;
    }
  }
  // The trial file is gone again, and no folder was made for it.
  EXPECT_FALSE(fs::exists(dir / "new"));
  size_t left = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) left++;
  EXPECT_EQ(left, 3u);  // file, fifo, link
}

}  // namespace
}  // namespace restore
