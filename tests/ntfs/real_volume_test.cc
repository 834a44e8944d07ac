// The scan on a real NTFS volume written by ntfs-3g, checked against what
// was done to it (real_volume_prepare.cc made it).
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "ntfs/filetime.h"
#include "real_volume.h"

namespace ntfs {
namespace {

using namespace ntfs_real;

TEST_F(RealVolume, Geometry) {
  EXPECT_EQ(volume_->ClusterSize, 4096);
  EXPECT_EQ(volume_->RecordSize, 1024);
  EXPECT_EQ(volume_->TotalClusters, kImageBytes / 4096 - 1);  // mkntfs keeps the last sector for its backup boot sector
  EXPECT_GE(volume_->Records(), 64);
  // Cluster 0 holds the boot sector, so the bitmap must mark it used.
  EXPECT_TRUE(volume_->Bitmap.Used(0));
}

TEST_F(RealVolume, EveryDeletedFileWithItsFolderSizeAndBytes) {
  // newcomer.bin was written over the space of these two, so only their listing, size and source
  // are checked.
  const std::set<std::string> reused = {"victim.bin", "victim2.bin"};
  int checked = 0;
  for (const auto& [path, e] : set_->entries) {
    // Directories, live files and Recycle Bin items are skipped here; bin items are listed under
    // their original paths and checked in EmptiedRecycleBin.
    if (e.dir || !e.deleted || path.starts_with("$Recycle.Bin")) continue;
    const found::File* f = Find(path);
    ASSERT_NE(f, nullptr) << "not listed: " << path;
    EXPECT_EQ(f->Size, int64_t(e.data.size())) << path;
    EXPECT_EQ(found::TextOf(f->Source), "deleted") << path;
    EXPECT_FALSE(f->Live) << path;
    // Compressed files cannot be read back, and the two victims are rated in OverwrittenSpace.
    if (e.compressed || reused.count(path)) continue;
    EXPECT_EQ(found::TextOf(f->Chance), "good") << path;
    EXPECT_EQ(Read(*f), e.data) << path;
    checked++;
  }
  EXPECT_EQ(checked, 13);  // with the two named streams of docs\streams.txt
  // keep\live.txt and filler.bin were never deleted, so neither must be listed.
  EXPECT_EQ(Find("keep\\live.txt"), nullptr);
  EXPECT_EQ(Find("filler.bin"), nullptr);

  const found::File* frag = Find("frag-a.bin");
  ASSERT_NE(frag, nullptr);
  EXPECT_GT(frag->Extents.size(), 3u) << "the interleaved writes should have fragmented it";
  // tiny.txt fits inside its record, so its bytes come back as resident data.
  ASSERT_NE(Find("docs\\tiny.txt")->Resident, nullptr);
  EXPECT_EQ(*Find("docs\\tiny.txt")->Resident, set_->find("docs\\tiny.txt")->data);
  // Modified must keep the time set with SetModified before the file was deleted.
  EXPECT_EQ(Find("docs\\big.bin")->Modified, base::Time::FromUnix(kModified));
  EXPECT_EQ(Find("docs\\empty.txt")->Note,
            "This file was empty (0 bytes) when it was deleted: only its name comes back.");
}

// Each named stream is a file of its own (its bytes are checked with the
// other deleted files above); Zone.Identifier marks are system files.
TEST_F(RealVolume, NamedStreamsOfADeletedFile) {
  const found::File* file = Find("docs\\streams.txt");
  const found::File* notes = Find("docs\\streams.txt:" + kStream);
  const found::File* zone = Find("docs\\streams.txt:Zone.Identifier");
  ASSERT_NE(file, nullptr);
  ASSERT_NE(notes, nullptr);
  ASSERT_NE(zone, nullptr);
  // A named stream shares the MFT record of its file.
  EXPECT_EQ(notes->Record, file->Record);
  EXPECT_FALSE(file->System);
  EXPECT_FALSE(notes->System);
  EXPECT_TRUE(zone->System);
  // The stream name has no dot, so it takes no extension from the file's ".txt" and its kind is
  // Other.
  EXPECT_EQ(notes->Ext, "");
  EXPECT_EQ(notes->Kind, found::Kind::Other);
  EXPECT_FALSE(notes->Extents.empty());  // non-resident, in clusters of its own
  EXPECT_NE(notes->Extents, file->Extents);
  EXPECT_NE(zone->Resident, nullptr);  // kept inside the record
}

TEST_F(RealVolume, LongDosAndUnicodeNames) {
  EXPECT_NE(Find("docs\\Long File Name.txt"), nullptr);
  // The DOS name set on the long name must not produce a second entry.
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
  // victim.bin is expected to be fully overwritten and victim2.bin only in part.
  EXPECT_EQ(found::TextOf(victim->Chance), "lost");
  EXPECT_EQ(victim->Note, "Its space was reused by newer files.");
  const found::File* half = Find("victim2.bin");
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(found::TextOf(half->Chance), "partial");
  std::smatch m;
  std::string note = half->Note.str();
  ASSERT_TRUE(std::regex_match(note, m, std::regex(R"(About (\d+)% of it was overwritten by newer files\.)")))
      << half->Note;
  // A partial rating needs a percentage strictly between 0 and 100.
  int pct = std::stoi(m[1]);
  EXPECT_GT(pct, 0);
  EXPECT_LT(pct, 100);
}

TEST_F(RealVolume, CompressedFileIsLost) {
  const found::File* f = Find("comp\\packed.txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(found::TextOf(f->Chance), "lost");
  // A compressed file is expected to be flagged damaged and to carry no extents to read.
  EXPECT_TRUE(f->Damaged);
  EXPECT_TRUE(f->Extents.empty());
  EXPECT_EQ(f->Note, "Compressed by Windows (NTFS compression) – cannot be recovered in this version.");
}

TEST_F(RealVolume, EmptiedRecycleBin) {
  const found::File* doc = Find("Users\\x\\Report.docx");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(found::TextOf(doc->Source), "recycle-empty");
  EXPECT_EQ(doc->Deleted, FileTime(kRecycleDeleted));
  EXPECT_EQ(doc->Real, "$Recycle.Bin\\S-1-5-21-1000\\$RAB12CD.docx");
  EXPECT_EQ(Read(*doc), set_->find("$Recycle.Bin\\S-1-5-21-1000\\$RAB12CD.docx")->data);

  // $IXY99ZZ names D:\Projects\Old, so the files under $RXY99ZZ appear under Projects\Old with
  // their subfolders.
  const found::File* b = Find("Projects\\Old\\sub\\b.txt");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(found::TextOf(b->Source), "recycle-empty");
  EXPECT_EQ(b->Real, "$Recycle.Bin\\S-1-5-21-1000\\$RXY99ZZ\\sub\\b.txt");
  EXPECT_EQ(Read(*b), set_->find("$Recycle.Bin\\S-1-5-21-1000\\$RXY99ZZ\\sub\\b.txt")->data);
  ASSERT_NE(Find("Projects\\Old\\a.txt"), nullptr);

  for (const auto& f : files_) EXPECT_FALSE(f.Name.starts_with("$I")) << f.Path();
}

}  // namespace
}  // namespace ntfs
