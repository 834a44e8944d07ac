// Deleted files on volumes made by mke2fs and written by the kernel: each
// comes back whole under its own folder and name, from the journal's older
// copies on ext3/4 and from the inode itself on ext2.
#include <gtest/gtest.h>
#include <unistd.h>  // the images are made through Linux loop mounts

#include "ext_image.h"
#include "scanned.h"

namespace extfs_test {
namespace {

using fixtures::RandomBytes;

struct Variant {
  const char* name;
  const char* type;
  const char* opts;
  vol::FsKind kind;
  bool offline = false;  // deleted by debugfs: the inode keeps its block map
};

const Variant kVariants[] = {
    {"Ext4Default", "ext4", "-b 4096", vol::FsKind::Ext4},
    {"Ext4No64BitNoCsum", "ext4", "-b 4096 -O ^metadata_csum,^64bit", vol::FsKind::Ext4},
    {"Ext4Blocks1K", "ext4", "-b 1024", vol::FsKind::Ext4},
    {"Ext4InlineData", "ext4", "-b 4096 -O inline_data", vol::FsKind::Ext4},
    {"Ext3", "ext3", "-b 4096", vol::FsKind::Ext3},
    {"Ext2", "ext2", "-b 4096", vol::FsKind::Ext2, true},
    {"Ext2Blocks1K", "ext2", "-b 1024", vol::FsKind::Ext2, true},
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class RealVolume : public testing::TestWithParam<Variant> {};

// Files of many sizes in a tree, some deleted one by one with a commit
// between, a folder tree removed at once, and a file of many extents.
void Build(ExtImage& img, bool offline) {
  img.Write("keep.txt", RandomBytes(3000, 1));
  img.Write("docs/report.pdf", RandomBytes(100000, 2));
  img.Write("docs/notes.txt", RandomBytes(100, 3));
  img.Write("docs/big/video.mp4", RandomBytes(9 << 20, 4));
  img.Write("photos/2024/a.jpg", RandomBytes(7000, 5));
  img.Write("photos/2024/deep/b.jpg", RandomBytes(40000, 6));
  img.Write("photos/keep.jpg", RandomBytes(5000, 7));
  img.WriteSparse("docs/sparse.db", 4 << 20, 64 << 10, 4096, 8);
  img.Sync();
  if (offline) img.DeleteOffline();
  img.Remove("docs/report.pdf");
  img.Sync();
  img.Remove("docs/notes.txt");
  img.Sync();
  img.Remove("docs/sparse.db");
  img.Remove("docs/big");
  img.Sync();
  img.Remove("photos/2024");
  img.Unmount();
}

TEST_P(RealVolume, DeletedFilesComeBackWithTheirPaths) {
  if (!ExtImage::Available()) GTEST_SKIP() << "needs root and e2fsprogs";
  const Variant& v = GetParam();
  ExtImage img(v.type, v.opts, 64);
  Build(img, v.offline);
  ASSERT_EQ(img.Error(), "");
  Scanned s = ScanImage(img.Path());
  ASSERT_EQ(s.error, "");
  EXPECT_EQ(s.kind, v.kind);
  auto found = s.byPath();
  for (const auto& [path, data] : img.Deleted()) {
    SCOPED_TRACE(path);
    auto it = found.find(path);
    ASSERT_NE(it, found.end()) << testing::PrintToString([&] {
      std::vector<std::string> all;
      for (const auto& [p, f] : found) all.push_back(p);
      return all;
    }());
    const found::File& f = *it->second;
    EXPECT_EQ(f.Source, found::Source::Deleted);
    EXPECT_EQ(f.Size, int64_t(data.size()));
    EXPECT_EQ(f.Chance, found::Chance::Good) << f.Note.view();
    EXPECT_FALSE(f.Deleted.IsZero());
    EXPECT_TRUE(ReadBack(s.dev.get(), f) == data);
  }
  for (const auto& [path, data] : img.Live()) EXPECT_FALSE(found.contains(path)) << path << " is live";
}

INSTANTIATE_TEST_SUITE_P(Variants, RealVolume, testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace extfs_test
