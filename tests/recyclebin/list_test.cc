// The Recycle Bin listing over a "$Recycle.Bin" folder with $I/$R pairs on a
// plain folder (mounted volumes: mounted_test.cc).
#include <gtest/gtest.h>

#include <filesystem>

#include "scene.h"

namespace {

namespace fs = std::filesystem;
using fixtures::RandomBytes;
using namespace recyclebin_test;

TEST(List, PlainFolder) {
  fixtures::TempDir tmp;
  Fill(FolderWriter(tmp.path()));
  // Links are neither followed nor listed.
  const std::string u = tmp / "$Recycle.Bin/S-1-5-21-1001/";
  fixtures::WriteFile(tmp / "outside.txt", RandomBytes(5, 13));
  fixtures::WriteFile(u + "$ILINK001.txt", RecordV2("D:\\link.txt"));
  std::error_code ec;
  fs::create_symlink(tmp / "outside.txt", u + "$RLINK001.txt", ec);
  // The second link is only tried after the first worked, so ec holds whichever failure came
  // first.
  if (!ec) fs::create_symlink(u + "$IA1B2C3.docx", u + "$ILINK002.txt", ec);
  fixtures::WriteFile(u + "$RLINK002.txt", RandomBytes(5, 14));
#ifndef _WIN32
  ASSERT_FALSE(ec) << ec.message();
#endif
  // Removing the two regular halves leaves the folder holding just the common scene.
  if (ec) {
    // Without the right to make links (Windows without developer mode) the
    // rest of the scene is still checked.
    fs::remove(u + "$ILINK001.txt");
    fs::remove(u + "$RLINK002.txt");
  }
  Check(tmp.path().string());
}

TEST(List, MissingRootGivesNothing) {
  EXPECT_TRUE(recyclebin::List("/nonexistent/$Recycle.Bin", 20000).empty());
}

// The limit counts listed files, not records: one.txt plus three of the six files under the folder
// record reach 4, so the rest of that folder and the CCCCCC3 record are dropped.
TEST(List, StopsAtTheLimit) {
  fixtures::TempDir tmp;
  Writer w = FolderWriter(tmp.path());
  const std::string u = "$Recycle.Bin/S-1/";
  w.file(u + "$IAAAAAA1", RecordV2("C:\\one.txt"));
  w.file(u + "$RAAAAAA1", {1});
  w.file(u + "$IBBBBBB2", RecordV2("C:\\Many"));
  for (int i = 0; i < 6; i++) w.file(u + "$RBBBBBB2/f" + std::to_string(i), {2});
  w.file(u + "$ICCCCCC3", RecordV2("C:\\three.txt"));
  w.file(u + "$RCCCCCC3", {3});
  auto files = recyclebin::List(tmp / "$Recycle.Bin", 4);
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.Path());
  EXPECT_EQ(paths, (std::vector<std::string>{"one.txt", "Many\\f0", "Many\\f1", "Many\\f2"}));
}

// split drops a drive letter but keeps a network prefix, turns slashes into backslashes and gives
// an empty folder when there is no separator; join leaves out the backslash when either side is
// empty.
TEST(Split, DrivesNetworkPathsAndSlashes) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(recyclebin::split("D:\\Projects\\Report.docx"), (P{"Projects", "Report.docx"}));
  EXPECT_EQ(recyclebin::split("D:/a/b/c.txt"), (P{"a\\b", "c.txt"}));
  EXPECT_EQ(recyclebin::split("D:\\top.txt"), (P{"", "top.txt"}));
  EXPECT_EQ(recyclebin::split("\\\\server\\share\\x.txt"), (P{"\\\\server\\share", "x.txt"}));
  EXPECT_EQ(recyclebin::split("plain"), (P{"", "plain"}));
  EXPECT_EQ(recyclebin::join("", "n"), "n");
  EXPECT_EQ(recyclebin::join("d", ""), "d");
  EXPECT_EQ(recyclebin::join("d", "n"), "d\\n");
}

}  // namespace
