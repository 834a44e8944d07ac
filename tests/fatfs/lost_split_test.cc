// Real volumes where deleted files lie around live ones and deleted folders
// lost their entries (lost_split_prepare.cc), checked against what was
// written.
#include <gtest/gtest.h>

#include <set>

#include "lost_split.h"

namespace {

using fatfs_test::Bytes;
using fatfs_test::FindFile;
using fatfs_test::ScanImage;
using fixtures::RandomBytes;
using namespace fatfs_split;

// The found file with these bytes; fails when none or several have them.
const found::File* WithBytes(const fatfs_test::Scanned& s, const std::vector<uint8_t>& data) {
  const found::File* hit = nullptr;
  int n = 0;
  for (const auto& f : s.files)
    if (f.Size == int64_t(data.size()) && Bytes(*s.dev, f) == data) hit = &f, n++;
  EXPECT_LE(n, 1) << "listed twice";
  return hit;
}

TEST_P(SplitAndLost, FilesWrittenAroundLiveDataComeBackWhole) {
  auto s = ScanImage(image_);
  ASSERT_TRUE(s.status) << s.status.error().text();
  const found::File* photo = FindFile(s.files, "Split\\Photo.jpg");
  ASSERT_NE(photo, nullptr);
  ASSERT_GT(photo->Extents.size(), 1u) << "the photo was not split around live files";
  EXPECT_EQ(Bytes(*s.dev, *photo), photoBytes());
  // Its validator accepts the reading, which lies on free clusters only.
  EXPECT_EQ(photo->Chance, found::Chance::Good) << photo->Note;

  // Without a validator the reading is taken but not called good.
  const found::File* data = FindFile(s.files, "Split\\Data.bin");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Bytes(*s.dev, *data), RandomBytes(size_t(GetParam().cluster * 3 + 100), 7));
  EXPECT_EQ(data->Chance, found::Chance::Partial);
  EXPECT_NE(data->Note.find("around"), std::string::npos) << data->Note;
}

TEST_P(SplitAndLost, FolderWithoutEntryIsListedOnceUnderLostFolders) {
  auto s = ScanImage(image_);
  ASSERT_TRUE(s.status);
  std::set<std::string> paths;
  for (const auto& f : s.files) EXPECT_TRUE(paths.insert(f.Path()).second) << f.Path();

  const found::File* beach = WithBytes(s, beachBytes());
  ASSERT_NE(beach, nullptr);
  EXPECT_EQ(beach->Name, "Beach.jpg");
  EXPECT_EQ(beach->Chance, found::Chance::Good);
  // The lost folder is named after its first cluster; its subfolder keeps
  // the name its entry gives it.
  ASSERT_TRUE(beach->Dir.starts_with("Lost folders\\Folder ")) << beach->Dir;
  std::string top(beach->Dir.substr(0, beach->Dir.find('\\', 13)));
  EXPECT_EQ(beach->Dir, top + "\\Day1");
  EXPECT_NE(FindFile(s.files, top + "\\List of things.txt"), nullptr);
  const found::File* notes = FindFile(s.files, top + "\\Day1\\Notes.txt");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(Bytes(*s.dev, *notes), RandomBytes(700, 8));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SplitAndLost, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.kind; });

}  // namespace
