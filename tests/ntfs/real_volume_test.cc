// The scan on a real NTFS volume written by ntfs-3g, checked against what
// the test did and against The Sleuth Kit (fls, icat) as an independent
// reader of the same image.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "fixtures/ntfs_image.h"
#include "fixtures/tools.h"
#include "found/content.h"
#include "ntfs/filetime.h"
#include "ntfs/volume.h"
#include "synth.h"

namespace ntfs {
namespace {

using fixtures::NtfsImage;
using fixtures::RandomBytes;

const std::string kLongName =
    "A very long file name that goes on and on, well past the old eight-dot-three limit of DOS.txt";
const std::string kUnicodeDir = "Ünïcödé 文件";
constexpr int64_t kModified = 1500000000;  // 2017-07-14

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> RecycleIndex(const std::string& path) {
  std::vector<uint8_t> p = ntfs_test::U16(path);
  std::vector<uint8_t> b(28 + p.size() + 2);
  ntfs_test::Put64(b, 0, 2);
  ntfs_test::Put64(b, 8, 20000);
  ntfs_test::Put64(b, 16, 132000000000000000ULL);  // 2019-04-17 18:40:00 UTC
  ntfs_test::Put32(b, 24, p.size() / 2 + 1);
  std::copy(p.begin(), p.end(), b.begin() + 28);
  return b;
}

class RealVolume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fixtures::HaveNtfsTools()) return;
    image_ = new NtfsImage(32 << 20);
    if (!Build(*image_)) return;
    auto dev = vol::FileDevice::Open(image_->path());
    if (!dev) return;
    dev_ = *dev;
    auto v = Volume::Open(dev_, dev_->Size());
    if (!v) {
      openError_ = v.error().text();
      return;
    }
    volume_ = v->release();
    base::Status st = volume_->Scan({}, nullptr, [](found::File&& f) { files_.push_back(std::move(f)); });
    scanned_ = st.has_value();
  }
  static void TearDownTestSuite() {
    delete volume_;
    delete image_;
    dev_.reset();
  }
  void SetUp() override {
    if (!fixtures::HaveNtfsTools()) GTEST_SKIP() << "mkntfs, ntfs-3g or /dev/fuse missing";
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(volume_) << openError_;
    ASSERT_TRUE(scanned_);
  }

  // Writes, fills and deletes. Files deleted at the end keep their clusters:
  // only the two victims are freed while the volume is full, so the one new
  // file that follows must reuse their space.
  static bool Build(NtfsImage& img) {
    if (!img.ok() || !img.Mount()) return false;
    bool ok = img.Mkdir("docs/deep/deeper") && img.Mkdir(kUnicodeDir) && img.Mkdir("keep") &&
              img.Mkdir("old/two") && img.Mkdir("comp") && img.Mkdir("$Recycle.Bin/S-1-5-21-1000") &&
              img.Mkdir("$Recycle.Bin/S-1-5-21-1000/$RXY99ZZ/sub");
    ok = ok && img.Write("docs/tiny.txt", Text("a tiny file kept inside its record")) &&
         img.Write("docs/big.bin", RandomBytes(300000, 1)) && img.Write("docs/empty.txt", {}) &&
         img.Write("docs/deep/deeper/" + kLongName, RandomBytes(9000, 2)) &&
         img.Write(kUnicodeDir + "/ñandú – 😀.txt", RandomBytes(5000, 3)) &&
         img.Write("docs/Long File Name.txt", RandomBytes(7000, 4)) &&
         img.SetDosName("docs/Long File Name.txt", "LONGFI~1.TXT") &&
         img.SetModified("docs/big.bin", kModified) &&
         img.WriteInterleaved("frag-a.bin", RandomBytes(90000, 5), "frag-b.bin", RandomBytes(70000, 6), 8192) &&
         img.Write("old/one.txt", RandomBytes(5000, 7)) && img.Write("old/two/three.bin", RandomBytes(12000, 8)) &&
         img.Write("keep/live.txt", Text("still here")) && img.SetCompressed("comp") &&
         img.Write("comp/packed.txt", std::vector<uint8_t>(65536, 'z'));
    // An emptied Recycle Bin: a file item and a folder item with their index records.
    const std::string bin = "$Recycle.Bin/S-1-5-21-1000/";
    ok = ok && img.Write(bin + "$IAB12CD.docx", RecycleIndex("C:\\Users\\x\\Report.docx")) &&
         img.Write(bin + "$RAB12CD.docx", RandomBytes(20000, 9)) &&
         img.Write(bin + "$IXY99ZZ", RecycleIndex("D:\\Projects\\Old")) &&
         img.Write(bin + "$RXY99ZZ/a.txt", RandomBytes(3000, 10)) &&
         img.Write(bin + "$RXY99ZZ/sub/b.txt", RandomBytes(6000, 11));
    // Two victims, then fill the volume, free them and write one new file over them.
    ok = ok && img.Write("victim.bin", RandomBytes(1 << 20, 12)) &&
         img.Write("victim2.bin", RandomBytes(256 << 10, 13));
    int64_t free = img.FreeBytes();
    ok = ok && free > (1 << 20) && img.Write("filler.bin", std::vector<uint8_t>(size_t(free - (64 << 10)), 1)) &&
         img.Remove("victim.bin") && img.Remove("victim2.bin") &&
         img.Write("newcomer.bin", RandomBytes((1 << 20) + (128 << 10), 14));
    // Now the deletions that must leave their data in place.
    for (const char* f : {"docs/tiny.txt", "docs/big.bin", "docs/empty.txt", "docs/Long File Name.txt",
                          "frag-a.bin", "frag-b.bin", "comp/packed.txt"})
      ok = ok && img.Remove(f);
    ok = ok && img.Remove("docs/deep/deeper/" + kLongName) && img.Remove(kUnicodeDir + "/ñandú – 😀.txt") &&
         img.RemoveTree("old") && img.RemoveTree("docs/deep") && img.Remove(bin + "$IAB12CD.docx") &&
         img.Remove(bin + "$RAB12CD.docx") && img.Remove(bin + "$IXY99ZZ") &&
         img.RemoveTree("$Recycle.Bin/S-1-5-21-1000/$RXY99ZZ");
    return img.Unmount() && ok;
  }

  static const found::File* Find(const std::string& path) {
    for (const auto& f : files_)
      if (f.Path() == path) return &f;
    return nullptr;
  }
  static std::vector<uint8_t> Read(const found::File& f) {
    auto r = found::Content(dev_.get(), f);
    if (!r) return {};
    std::vector<uint8_t> out(size_t(f.Size));
    base::ReadResult rr = (*r)->ReadAt(out, 0);
    if (rr.n != out.size()) return {};
    return out;
  }

  static inline NtfsImage* image_ = nullptr;
  static inline std::shared_ptr<vol::FileDevice> dev_;
  static inline Volume* volume_ = nullptr;
  static inline std::string openError_;
  static inline bool scanned_ = false;
  static inline std::vector<found::File> files_;
};

TEST_F(RealVolume, Geometry) {
  EXPECT_EQ(volume_->ClusterSize, 4096);
  EXPECT_EQ(volume_->RecordSize, 1024);
  EXPECT_EQ(volume_->TotalClusters, (32 << 20) / 4096 - 1);  // mkntfs keeps the last sector for its backup boot sector
  EXPECT_GE(volume_->Records(), 64);
  EXPECT_TRUE(volume_->Bitmap.Used(0));
}

TEST_F(RealVolume, EveryDeletedFileWithItsFolderSizeAndBytes) {
  const std::set<std::string> reused = {"victim.bin", "victim2.bin"};
  int checked = 0;
  for (const auto& [path, e] : image_->files()) {
    if (e.dir || !e.deleted || path.starts_with("$Recycle.Bin")) continue;
    const found::File* f = Find(path);
    ASSERT_NE(f, nullptr) << "not listed: " << path;
    EXPECT_EQ(f->Size, int64_t(e.data.size())) << path;
    EXPECT_EQ(found::TextOf(f->Source), "deleted") << path;
    EXPECT_FALSE(f->Live) << path;
    if (e.compressed || reused.count(path)) continue;
    EXPECT_EQ(found::TextOf(f->Chance), "good") << path;
    EXPECT_EQ(Read(*f), e.data) << path;
    checked++;
  }
  EXPECT_EQ(checked, 10);
  EXPECT_EQ(Find("keep\\live.txt"), nullptr);
  EXPECT_EQ(Find("filler.bin"), nullptr);

  const found::File* frag = Find("frag-a.bin");
  ASSERT_NE(frag, nullptr);
  EXPECT_GT(frag->Extents.size(), 3u) << "the interleaved writes should have fragmented it";
  ASSERT_NE(Find("docs\\tiny.txt")->Resident, nullptr);
  EXPECT_EQ(*Find("docs\\tiny.txt")->Resident, image_->find("docs\\tiny.txt")->data);
  EXPECT_EQ(Find("docs\\big.bin")->Modified, base::Time::FromUnix(kModified));
  EXPECT_EQ(Find("docs\\empty.txt")->Note,
            "This file was empty (0 bytes) when it was deleted: only its name comes back.");
}

TEST_F(RealVolume, LongDosAndUnicodeNames) {
  EXPECT_NE(Find("docs\\Long File Name.txt"), nullptr);
  EXPECT_EQ(Find("docs\\LONGFI~1.TXT"), nullptr);
  const found::File* longName = Find("docs\\deep\\deeper\\" + kLongName);
  ASSERT_NE(longName, nullptr);
  const found::File* uni = Find(kUnicodeDir + "\\ñandú – 😀.txt");
  ASSERT_NE(uni, nullptr);
  EXPECT_EQ(uni->Ext, "txt");
}

TEST_F(RealVolume, OverwrittenSpace) {
  const found::File* victim = Find("victim.bin");
  ASSERT_NE(victim, nullptr);
  EXPECT_EQ(found::TextOf(victim->Chance), "lost");
  EXPECT_EQ(victim->Note, "Its space was reused by newer files.");
  const found::File* half = Find("victim2.bin");
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(found::TextOf(half->Chance), "partial");
  std::smatch m;
  std::string note = half->Note.str();
  ASSERT_TRUE(std::regex_match(note, m, std::regex(R"(About (\d+)% of it was overwritten by newer files\.)")))
      << half->Note;
  int pct = std::stoi(m[1]);
  EXPECT_GT(pct, 0);
  EXPECT_LT(pct, 100);
}

TEST_F(RealVolume, CompressedFileIsLost) {
  const found::File* f = Find("comp\\packed.txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(found::TextOf(f->Chance), "lost");
  EXPECT_TRUE(f->Damaged);
  EXPECT_TRUE(f->Extents.empty());
  EXPECT_EQ(f->Note, "Compressed by Windows (NTFS compression) – cannot be recovered in this version.");
}

TEST_F(RealVolume, EmptiedRecycleBin) {
  const found::File* doc = Find("Users\\x\\Report.docx");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(found::TextOf(doc->Source), "recycle-empty");
  EXPECT_EQ(doc->Deleted, FileTime(132000000000000000ULL));
  EXPECT_EQ(doc->Real, "$Recycle.Bin\\S-1-5-21-1000\\$RAB12CD.docx");
  EXPECT_EQ(Read(*doc), image_->find("$Recycle.Bin\\S-1-5-21-1000\\$RAB12CD.docx")->data);

  const found::File* b = Find("Projects\\Old\\sub\\b.txt");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(found::TextOf(b->Source), "recycle-empty");
  EXPECT_EQ(b->Real, "$Recycle.Bin\\S-1-5-21-1000\\$RXY99ZZ\\sub\\b.txt");
  EXPECT_EQ(Read(*b), image_->find("$Recycle.Bin\\S-1-5-21-1000\\$RXY99ZZ\\sub\\b.txt")->data);
  ASSERT_NE(Find("Projects\\Old\\a.txt"), nullptr);

  for (const auto& f : files_) EXPECT_FALSE(f.Name.starts_with("$I")) << f.Path();
}

// The Sleuth Kit lists the same deleted files at the same places, and icat
// reads the same bytes from them.
TEST_F(RealVolume, AgreesWithTheSleuthKit) {
  if (!fixtures::HaveSleuthKit()) GTEST_SKIP() << "fls and icat missing";
  std::map<std::string, const found::File*> ours;
  for (const auto& f : files_) ours[f.Real.empty() ? f.Path() : f.Real.str()] = &f;

  std::set<std::string> theirs;
  for (const auto& e : fixtures::TskList(image_->path(), true)) {
    if (e.dir) continue;
    std::string p = e.path;
    std::replace(p.begin(), p.end(), '/', '\\');
    std::string name = p.substr(p.rfind('\\') + 1);
    if (name.starts_with("$I")) continue;  // Recycle Bin index records are read, not listed
    theirs.insert(p);
    auto it = ours.find(p);
    ASSERT_NE(it, ours.end()) << "fls lists " << p << " but the scan does not";
    const found::File& f = *it->second;
    if (f.Damaged || f.Size == 0) continue;
    EXPECT_EQ(Read(f), fixtures::TskCat(image_->path(), e.addr)) << p;
  }
  for (const auto& [p, f] : ours) EXPECT_TRUE(theirs.count(p)) << "the scan lists " << p << " but fls does not";
}

}  // namespace
}  // namespace ntfs
