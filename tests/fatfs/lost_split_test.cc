// Real volumes where deleted files lie around live ones and deleted folders
// lost their entries: made by mkfs.vfat + mtools (which, once the free-space
// hint is gone, fill holes in address order) and mkfs.exfat + exfat-fuse,
// checked against what was written and against The Sleuth Kit's icat.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "scan_helpers.h"

namespace {

using fatfs_test::Bytes;
using fatfs_test::FindFile;
using fatfs_test::ScanImage;
using fixtures::FatImage;
using fixtures::RandomBytes;

struct Case {
  std::string kind;
  int64_t bytes;
  int cluster;
};

// A JPEG made by ImageMagick, large enough to span several clusters.
std::vector<uint8_t> Jpeg(int w, int h, const std::string& seed) {
  fixtures::TempDir dir;
  std::string out = (dir.path() / "p.jpg").string();
  auto r = fixtures::Run("convert -seed " + seed + " -size " + std::to_string(w) + "x" +
                         std::to_string(h) + " plasma:fractal -quality 92 " + fixtures::ShellQuote(out));
  return r.code == 0 ? fixtures::ReadFile(out) : std::vector<uint8_t>{};
}

struct Scene {
  int64_t cluster;
  std::vector<uint8_t> photo, beach;

  void Build(FatImage& img) {
    // A folder tree, deleted below once the rest is written (its space must
    // not take the writes that follow).
    img.Write("Trip/Day1/Beach.jpg", beach);
    img.Write("Trip/Day1/Notes.txt", RandomBytes(700, 8));
    img.Write("Trip/List of things.txt", RandomBytes(300, 9));
    // Live files two clusters long with two-cluster holes between them.
    for (int i = 0; i < 12; i++) img.Write("Fill/F" + std::to_string(i) + ".bin", RandomBytes(size_t(cluster * 2), 100 + i));
    for (int i = 0; i < 12; i += 2) img.Remove("Fill/F" + std::to_string(i) + ".bin");
    // Written into the holes, around the live files, then deleted.
    img.Mkdir("Split");
    img.ForgetFreeHint();
    img.Write("Split/Photo.jpg", photo);
    img.ForgetFreeHint();
    img.Write("Split/Data.bin", RandomBytes(size_t(cluster * 3 + 100), 7));
    img.Remove("Split/Photo.jpg");
    img.Remove("Split/Data.bin");
    // The tree's top entry is overwritten after its deletion: mtools puts
    // new entries into the first deleted slots of the root, and empty files
    // take no clusters.
    img.Remove("Trip");
    img.Write("E1.TXT", {});
    img.Write("E2.TXT", {});
    img.Close();
  }
};

class SplitAndLost : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!FatImage::Available(GetParam().kind) || !fixtures::HaveTool("convert"))
      GTEST_SKIP() << "tools missing";
    static std::map<std::string, std::unique_ptr<FatImage>> built;
    static std::map<std::string, Scene> scenes;
    auto& slot = built[GetParam().kind];
    if (!slot) {
      int64_t cs = GetParam().cluster;
      Scene sc{cs, Jpeg(int(cs / 8), 90, "1"), Jpeg(160, 120, "2")};
      slot = std::make_unique<FatImage>(GetParam().kind, GetParam().bytes, GetParam().cluster);
      sc.Build(*slot);
      scenes[GetParam().kind] = sc;
    }
    img_ = slot.get();
    scene_ = &scenes[GetParam().kind];
    ASSERT_TRUE(img_->ok()) << img_->Error();
    ASSERT_GT(scene_->photo.size(), size_t(GetParam().cluster * 4));
  }
  FatImage* img_ = nullptr;
  Scene* scene_ = nullptr;
};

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
  auto s = ScanImage(img_->Path());
  ASSERT_TRUE(s.status) << s.status.error().text();
  const found::File* photo = FindFile(s.files, "Split\\Photo.jpg");
  ASSERT_NE(photo, nullptr);
  ASSERT_GT(photo->Extents.size(), 1u) << "the photo was not split around live files";
  EXPECT_EQ(Bytes(*s.dev, *photo), scene_->photo);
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
  auto s = ScanImage(img_->Path());
  ASSERT_TRUE(s.status);
  std::set<std::string> paths;
  for (const auto& f : s.files) EXPECT_TRUE(paths.insert(f.Path()).second) << f.Path();

  const found::File* beach = WithBytes(s, scene_->beach);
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

// Every deleted file whose bytes The Sleuth Kit still reads (orphans
// included) comes back with those bytes.
TEST_P(SplitAndLost, EveryFileTheSleuthKitRecoversComesBack) {
  if (GetParam().kind == "exFAT") GTEST_SKIP() << "fls does not read exFAT orphans";
  auto s = ScanImage(img_->Path());
  ASSERT_TRUE(s.status);
  std::set<std::vector<uint8_t>> ours;
  for (const auto& f : s.files) ours.insert(Bytes(*s.dev, f));
  int checked = 0;
  for (const auto& [path, t] : fatfs_test::Fls(img_->Path(), true, true)) {
    std::vector<uint8_t> tsk = fatfs_test::Icat(img_->Path(), t.inode);
    bool written = false;
    for (const auto& r : img_->Files()) written |= r.deleted && !r.data.empty() && r.data == tsk;
    if (!written) continue;  // not a file as it was written
    checked++;
    EXPECT_TRUE(ours.count(tsk)) << path;
  }
  EXPECT_GE(checked, 5);  // the two split files and the lost folder's three
}

INSTANTIATE_TEST_SUITE_P(Kinds, SplitAndLost,
                         ::testing::Values(Case{"FAT12", 1474560, 512},
                                           Case{"FAT16", 16 << 20, 2048},
                                           Case{"FAT32", 40 << 20, 512},
                                           Case{"exFAT", 8 << 20, 4096}),
                         [](const auto& info) { return info.param.kind; });

}  // namespace
