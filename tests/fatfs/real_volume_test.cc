// Scans of real volumes made by mkfs.vfat + mtools and mkfs.exfat +
// exfat-fuse, checked against what the fixture wrote and against The Sleuth
// Kit (fls, icat, blkstat).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/format.h"
#include "fatfs/names.h"
#include "scan_helpers.h"

namespace {

using fatfs_test::Bytes;
using fatfs_test::FindFile;
using fatfs_test::ScanImage;
using fixtures::Backslashed;
using fixtures::FatImage;
using fixtures::RandomBytes;

struct Case {
  std::string kind;
  int64_t bytes;
  int cluster;
};

// The scene every kind gets: a folder tree, long and Unicode names, deleted
// files, a deleted folder with a subfolder, an empty deleted file, and a
// deleted file whose space a newer file partly takes.
struct Scene {
  int64_t cluster;
  void Build(FatImage& img) {
    int64_t t = 1600000000;
    // Written first, so its clusters are the first ones freed.
    img.Write("Victims/Victim.bin", RandomBytes(size_t(cluster * 8), 9), t += 10);
    img.Write("Keep Me.txt", RandomBytes(3000, 1), t += 10);
    img.Write("Docs/Report final version.docx", RandomBytes(5000, 2), t += 10);
    img.Write("Docs/Ünïcødé 文件.txt", RandomBytes(1500, 3), t += 10);
    img.Write("Docs/A long file name that needs several entries for sure.bin",
              RandomBytes(9000, 4), t += 10);
    img.Write("Docs/SHORT.TXT", RandomBytes(700, 5), t += 10);
    img.Write("Docs/Empty File.dat", {}, t += 10);
    img.Write("Photos/Old/Holiday.jpg", RandomBytes(7000, 6), t += 10);
    img.Write("Photos/Old/Deeper/Notes.txt", RandomBytes(100, 7), t += 10);
    img.Write("Photos/New.jpg", RandomBytes(2000, 8), t += 10);
    img.Remove("Victims/Victim.bin");
    img.Remove("Docs/Ünïcødé 文件.txt");
    img.Remove("Docs/A long file name that needs several entries for sure.bin");
    img.Remove("Docs/SHORT.TXT");
    img.Remove("Docs/Empty File.dat");
    img.Remove("Photos/Old");
    // Takes the first three of the victim's clusters; its entry goes at the
    // end of the root folder, which has no free slots.
    img.ForgetFreeHint();
    img.Write("Newcomer.bin", RandomBytes(size_t(cluster * 3), 10), t += 10);
    img.Close();
  }
};

// The name a deleted file comes back under: a name that fit 8.3 and so had
// no long name has lost its first letter.
std::string DeletedName(const std::string& kind, const std::string& name) {
  if (kind != "exFAT" && name == "SHORT.TXT") return "_HORT.TXT";
  return name;
}

std::string ExpectedPath(const std::string& kind, const fixtures::FatRecord& r) {
  std::string p = Backslashed(r.path);
  auto slash = p.rfind('\\');
  std::string dir = slash == std::string::npos ? "" : p.substr(0, slash);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  return fatfs::join(dir, r.deleted ? DeletedName(kind, name) : name);
}

// Whether TSK's blkstat calls the sector at byte offset off allocated.
bool TskAllocated(const std::string& image, int64_t off) {
  auto r = fixtures::Run("timeout 60 blkstat " + fixtures::ShellQuote(image) + " " +
                         std::to_string(off / 512));
  return r.out.find("Not Allocated") == std::string::npos;
}

// One image per kind and process, built when a test first needs it.
class RealVolume : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!FatImage::Available(GetParam().kind)) GTEST_SKIP() << "tools missing";
    static std::map<std::string, std::unique_ptr<FatImage>> built;
    auto& slot = built[GetParam().kind];
    if (!slot) {
      slot = std::make_unique<FatImage>(GetParam().kind, GetParam().bytes, GetParam().cluster);
      Scene{GetParam().cluster}.Build(*slot);
    }
    img_ = slot.get();
    ASSERT_TRUE(img_->ok()) << img_->Error();
  }
  FatImage* img_ = nullptr;
};

TEST_P(RealVolume, DeletedFilesComeBackWithNameFolderSizeTimeAndBytes) {
  auto s = ScanImage(img_->Path());
  ASSERT_TRUE(s.status) << s.status.error().text();
  EXPECT_EQ(vol::TextOf(s.vol->FS()), GetParam().kind);
  EXPECT_EQ(s.vol->ClusterSize, GetParam().cluster);

  std::set<std::string> expected;
  for (const auto& r : img_->Files()) {
    if (r.dir || !r.deleted) continue;
    std::string path = ExpectedPath(GetParam().kind, r);
    expected.insert(path);
    const found::File* f = FindFile(s.files, path);
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(found::TextOf(f->Source), "deleted") << path;
    EXPECT_EQ(f->Size, int64_t(r.data.size())) << path;
    EXPECT_EQ(f->Modified.Unix(), r.mtime) << path;
    EXPECT_FALSE(f->Live);
    if (r.path == "Victims/Victim.bin") continue;
    EXPECT_EQ(found::TextOf(f->Chance), "good") << path << " " << f->Note;
    EXPECT_EQ(Bytes(*s.dev, *f), r.data) << path;
  }
  std::set<std::string> got;
  for (const auto& f : s.files) got.insert(f.Path());
  EXPECT_EQ(got, expected);

  const found::File* empty = FindFile(s.files, "Docs\\Empty File.dat");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Resident != nullptr);
  EXPECT_EQ(empty->Note,
            "This file was empty (0 bytes) when it was deleted: only its name comes back.");
}

TEST_P(RealVolume, ReusedSpaceIsRatedByWhatTheSleuthKitCallsAllocated) {
  auto s = ScanImage(img_->Path());
  ASSERT_TRUE(s.status);
  const found::File* victim = FindFile(s.files, "Victims\\Victim.bin");
  ASSERT_NE(victim, nullptr);
  int64_t used = 0, total = 0;
  for (const auto& e : victim->Extents)
    for (int64_t off = e.Off; off < e.Off + e.Len; off += s.vol->ClusterSize, total++)
      used += TskAllocated(img_->Path(), off) ? 1 : 0;
  ASSERT_EQ(total, 8);
  EXPECT_GT(used, 0) << "the newcomer did not land on the victim's space";
  if (used == total) {
    EXPECT_EQ(found::TextOf(victim->Chance), "lost");
    EXPECT_EQ(victim->Note, "Its space was reused by newer files.");
  } else {
    EXPECT_EQ(found::TextOf(victim->Chance), "partial");
    EXPECT_EQ(victim->Note, base::Sprintf("About %d%% of it was overwritten by newer files.",
                                          (used * 100 + total / 2) / total));
  }
}

TEST_P(RealVolume, NamesMatchTheSleuthKitAndBytesMatchIcat) {
  auto s = ScanImage(img_->Path());
  ASSERT_TRUE(s.status);
  auto tsk = fatfs_test::Fls(img_->Path(), true);
  std::set<std::string> tskPaths, ours;
  for (const auto& [p, t] : tsk) tskPaths.insert(Backslashed(p));
  for (const auto& f : s.files) ours.insert(f.Path());
  EXPECT_EQ(ours, tskPaths);
  for (const auto& f : s.files) {
    if (f.Chance != found::Chance::Good || f.Size == 0) continue;
    std::string slashed = f.Path();
    for (char& c : slashed)
      if (c == '\\') c = '/';
    auto t = tsk.find(slashed);
    if (t == tsk.end()) continue;
    EXPECT_EQ(Bytes(*s.dev, f), fatfs_test::Icat(img_->Path(), t->second.inode)) << f.Path();
  }
}

TEST_P(RealVolume, LiveScanListsEveryFileWithItsBytes) {
  auto s = ScanImage(img_->Path(), true);
  ASSERT_TRUE(s.status);
  for (const auto& r : img_->Files()) {
    if (r.dir || r.deleted) continue;
    const found::File* f = FindFile(s.files, Backslashed(r.path));
    ASSERT_NE(f, nullptr) << r.path;
    EXPECT_EQ(found::TextOf(f->Source), "partition");
    EXPECT_EQ(found::TextOf(f->Chance), "good");
    EXPECT_TRUE(f->Live);
    EXPECT_EQ(Bytes(*s.dev, *f), r.data) << r.path;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealVolume,
                         ::testing::Values(Case{"FAT12", 1474560, 512},
                                           Case{"FAT16", 16 << 20, 2048},
                                           Case{"FAT32", 40 << 20, 512},
                                           Case{"exFAT", 8 << 20, 4096}),
                         [](const auto& info) { return info.param.kind; });

}  // namespace
