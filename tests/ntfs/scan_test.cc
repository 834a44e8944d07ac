// The file scan over hand-made volumes: folder chains, names, contents,
// extension records, Recycle Bin origins and damaged records.
#include <gtest/gtest.h>

#include <map>
#include <stop_token>

#include "found/content.h"
#include "ntfs/volume.h"
#include "synth.h"

namespace ntfs {
namespace {

using ntfs_test::Image;
using ntfs_test::kDir;
using ntfs_test::kInUse;
using ntfs_test::Put16;
using ntfs_test::Put32;
using ntfs_test::Put64;
using ntfs_test::Rec;
using ntfs_test::U16;
using Runs = std::vector<ntfs::Run>;

// Directory flag with the in-use bit (kInUse = 1) clear, so the record reads as a deleted folder;
// kDeleted clears both bits.
constexpr uint16_t kDeletedDir = kDir;  // directory flag without in-use
constexpr uint16_t kDeleted = 0;

// Collects what one scan emitted, in emission order, plus a by-name index in which a repeated name
// keeps only its last file; dev stays alive so contents can be read after the scan.
struct Scanned {
  std::vector<found::File> files;
  std::map<std::string, found::File> byName;
  std::shared_ptr<vol::MemDevice> dev;
  // Throws instead of returning a default, so a missing file fails the test with its name.
  const found::File& at(const std::string& name) const {
    auto it = byName.find(name);
    if (it == byName.end()) throw std::runtime_error("not listed: " + name);
    return it->second;
  }
  bool has(const std::string& name) const { return byName.count(name) != 0; }
};

// Builds the image into an in-memory device, opens a volume over the whole device, and sets Live
// and NoData before scanning with an empty stop token and no progress callback. Open or scan
// errors become exceptions, which gtest reports as failures.
Scanned ScanImage(const Image& im, bool live = false, bool noData = false) {
  Scanned s;
  s.dev = std::make_shared<vol::MemDevice>(im.Build());
  auto v = Volume::Open(s.dev, s.dev->Size());
  if (!v) throw std::runtime_error(v.error().text());
  (*v)->Live = live;
  (*v)->NoData = noData;
  base::Status st = (*v)->Scan({}, nullptr, [&](found::File&& f) { s.files.push_back(std::move(f)); });
  if (!st) throw std::runtime_error(st.error().text());
  for (const auto& f : s.files) s.byName[f.Name.str()] = f;
  return s;
}

// Returns an empty vector when Content fails, so a comparison with expected bytes then fails.
// Otherwise it reads f.Size bytes from offset 0.
std::vector<uint8_t> ReadAll(vol::ReaderAt* dev, const found::File& f) {
  auto r = found::Content(dev, f);
  if (!r) return {};
  std::vector<uint8_t> out(size_t(f.Size));
  (*r)->ReadAt(out, 0);
  return out;
}

// The expected paths encode the parent rules. A deleted folder one sequence above the child's
// reference still matches (Old is seq 3, in-old.txt points at seq 2), but a live one does not
// (Live is seq 2, its child points at seq 1). A reused record mismatches (5 vs 3), a reference
// with seq 0 is accepted, and a missing parent becomes Lost folders\Folder N.
TEST(Scan, FolderChains) {
  Image im;
  im.Set(30, Rec(kInUse | kDir, 1).Name(5, 5, "Docs"));
  im.Set(31, Rec(kDeletedDir, 3).Name(30, 1, "Old"));      // freed after its children pointed at seq 2
  im.Set(32, Rec(kInUse | kDir, 5).Name(5, 5, "Reused"));  // the record now holds another folder
  im.Set(34, Rec(kInUse | kDir, 2).Name(5, 5, "Live"));
  im.Set(35, Rec(kDeletedDir, 1).Name(61, 1, "Sub"));      // its parent is gone
  im.Set(36, Rec(kDeletedDir, 1).Name(37, 1, "A"));        // A and B point at each other
  im.Set(37, Rec(kDeletedDir, 1).Name(36, 1, "B"));
  im.Set(11, Rec(kInUse | kDir, 11).Name(5, 5, "$Extend"));
  auto file = [](int64_t parent, uint16_t pseq, const std::string& name) {
    return Rec(kDeleted, 2).Name(parent, pseq, name).Inline({'x'});
  };
  im.Set(40, file(30, 1, "in-docs.txt"));
  im.Set(41, file(31, 2, "in-old.txt"));
  im.Set(42, file(32, 3, "in-reused.txt"));
  im.Set(43, file(60, 1, "no-parent.txt"));
  im.Set(44, file(34, 1, "live-parent-off-by-one.txt"));
  im.Set(45, file(30, 0, "seq-zero.txt"));
  im.Set(46, file(35, 1, "deep.txt"));
  im.Set(47, file(36, 1, "cycle.txt"));
  im.Set(48, file(11, 11, "under-extend.txt"));
  im.Set(49, file(5, 5, "root.txt"));
  Scanned s = ScanImage(im);

  struct Case {
    const char* name;
    const char* dir;
  } cases[] = {
      {"in-docs.txt", "Docs"},
      {"in-old.txt", "Docs\\Old"},
      {"in-reused.txt", "Lost folders\\Folder 32"},
      {"no-parent.txt", "Lost folders\\Folder 60"},
      {"live-parent-off-by-one.txt", "Lost folders\\Folder 34"},
      {"seq-zero.txt", "Docs"},
      {"deep.txt", "Lost folders\\Folder 61\\Sub"},
      {"under-extend.txt", "$Extend"},
      {"root.txt", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(s.at(c.name).Dir, c.dir) << c.name;

  // The cycle is cut after 64 levels and its deepest folder hangs under a lost folder.
  const std::string cyc = s.at("cycle.txt").Dir.str();
  // The topmost kept A refers to record 37, which is shown as lost Folder 37. Below it A and B
  // alternate down to A, the direct parent of cycle.txt.
  EXPECT_TRUE(cyc.starts_with("Lost folders\\Folder 37\\A\\B\\A")) << cyc;
  EXPECT_TRUE(cyc.ends_with("B\\A")) << cyc;
  // One separator inside "Lost folders\Folder 37", plus one before each of the 65 folder names,
  // gives 66.
  EXPECT_EQ(std::count(cyc.begin(), cyc.end(), '\\'), 1 + 65) << "65 folders below the lost one";

  // Every record here is deleted, so each file has Source deleted and no Real path, which only
  // Recycle Bin items carry in these tests.
  for (const auto& f : s.files) {
    EXPECT_EQ(found::TextOf(f.Source), "deleted") << f.Name;
    EXPECT_TRUE(f.Real.empty()) << f.Name;
  }
}

// The expected list shows the name choice. Win32 beats DOS and POSIX, Win32-and-DOS (namespace 3)
// beats POSIX, and a DOS-only name is kept when alone. A nameless record, one below 24 and a live
// one yield nothing, and output follows record order.
TEST(Scan, NamesAndRecordRange) {
  Image im;
  im.Set(30, Rec(kDeleted).Name(5, 5, "LONGFI~1.TXT", 2).Name(5, 5, "Long file name.txt", 1).Inline({'a'}));
  im.Set(31, Rec(kDeleted).Name(5, 5, "posix.txt", 0).Name(5, 5, "Win32.txt", 1).Inline({'a'}));
  im.Set(32, Rec(kDeleted).Name(5, 5, "First.txt", 3).Name(5, 5, "second.txt", 0).Inline({'a'}));
  im.Set(33, Rec(kDeleted).Name(5, 5, "SHORT~1.TXT", 2).Inline({'a'}));
  im.Set(34, Rec(kDeleted).Inline({'a'}));                                  // no name
  im.Set(20, Rec(kDeleted).Name(5, 5, "system-range.txt").Inline({'a'}));   // records below 24
  im.Set(35, Rec(kInUse).Name(5, 5, "live.txt").Inline({'a'}));
  Scanned s = ScanImage(im);
  std::vector<std::string> names;
  for (const auto& f : s.files) names.push_back(f.Name.str());
  EXPECT_EQ(names, (std::vector<std::string>{"Long file name.txt", "Win32.txt", "First.txt", "SHORT~1.TXT"}));
}

// The pipeline makes room for this many files when the first arrives.
TEST(Scan, ExpectedFilesAreKnownBeforeTheFirstAndBoundThem) {
  Image im;
  im.Set(30, Rec(kDeleted).Name(5, 5, "a.txt").Inline({'a'}));
  im.Set(31, Rec(kDeleted).Name(5, 5, "b.txt").Inline({'b'}));
  im.Set(32, Rec(kDeleted).Name(5, 5, "no data.txt"));  // a candidate that gives no file
  im.Set(33, Rec(kInUse).Name(5, 5, "live.txt").Inline({'c'}));
  auto dev = std::make_shared<vol::MemDevice>(im.Build());
  auto v = Volume::Open(dev, dev->Size());
  ASSERT_TRUE(v);
  // Expected is 0 before any scan; it is sampled inside the callback when the first file arrives.
  EXPECT_EQ((*v)->Expected(), 0u);
  size_t atFirst = 0, added = 0;
  ASSERT_TRUE((*v)->Scan({}, nullptr, [&](found::File&&) {
    if (added++ == 0) atFirst = (*v)->Expected();
  }));
  // Record 32 has a name but no $DATA, so only two files arrive.
  EXPECT_EQ(added, 2u);
  EXPECT_GE(atFirst, added);
  // At most the three deleted records, since Live is off.
  EXPECT_LE(atFirst, 3u);  // the deleted records, not the live one
  // After the scan Expected is back to 0.
  EXPECT_EQ((*v)->Expected(), 0u);
}

TEST(Scan, ContentsAndChance) {
  Image im;
  std::vector<uint8_t> data(3000);
  // Each byte depends on its offset, so a read from a shifted position would not match.
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 13 + 1);
  im.Write(1000, data);
  // Cluster 1102 lies in half.bin's run 1100-1103: one cluster of four is taken, hence the 25% in
  // its note.
  im.MarkUsed(1102);
  // FILETIMEs count 100 ns ticks. The gap of 10^14 ticks is 10^7 seconds, so Modified is
  // 1555526400 + 10000000 = 1565526400.
  const uint64_t created = 132000000000000000ULL, modified = 132100000000000000ULL;
  im.Set(30, Rec(kDeleted).Times(created, modified).Name(5, 5, "free.bin").Data({{0, 1000, 6}}, 3000));
  im.Set(31, Rec(kDeleted).Name(5, 5, "half.bin").Data({{0, 1100, 4}}, 2048));  // 1102 in use
  im.Set(32, Rec(kDeleted).Name(5, 5, "tiny.txt").Inline({'h', 'e', 'l', 'l', 'o'}));
  im.Set(33, Rec(kDeleted).Name(5, 5, "empty.txt").Inline({}));
  // Flag 0x0001 on $DATA marks compression, and 0x4000 on the next record marks encryption. Both
  // files are kept as damaged, with a note.
  im.Set(34, Rec(kDeleted).Name(5, 5, "packed.txt").Data({{0, 1200, 2}}, 9000, 0x0001));
  im.Set(35, Rec(kDeleted).Name(5, 5, "secret.txt").Data({{0, 1210, 2}}, 900, 0x4000));
  // The run ends at cluster 2056, past the volume's 2048, so the file is dropped.
  im.Set(36, Rec(kDeleted).Name(5, 5, "outside.bin").Data({{0, 2040, 16}}, 8192));
  im.Set(37, Rec(kDeleted).Name(5, 5, "nodata.txt"));
  // The only piece starts at VCN 4; with no VCN 0 piece the file is dropped.
  im.Set(38, Rec(kDeleted).Name(5, 5, "no-vcn0.bin").Data({{4, 1300, 4}}, 2048, 0, 4));
  im.Set(39, Rec(kDeleted).Name(5, 5, "stream.txt").Resident(0x80, {'s'}, "Zone.Identifier"));  // no unnamed data
  Scanned s = ScanImage(im);

  const found::File& f = s.at("free.bin");
  EXPECT_EQ(f.Size, 3000);
  EXPECT_EQ(found::TextOf(f.Chance), "good");
  EXPECT_EQ(f.Created.sec, 1555526400);
  EXPECT_EQ(f.Modified.sec, 1565526400);
  // Six 512-byte clusters hold 3072 bytes, so Extents covers whole clusters while Size and ReadAll
  // stop at 3000.
  EXPECT_EQ(f.Extents, (std::vector<found::Extent>{{1000 * 512, 6 * 512}}));
  EXPECT_EQ(f.Ext, "bin");  // finished
  EXPECT_EQ(ReadAll(s.dev.get(), f), data);

  EXPECT_EQ(found::TextOf(s.at("half.bin").Chance), "partial");
  EXPECT_EQ(s.at("half.bin").Note, "About 25% of it was overwritten by newer files.");

  const found::File& tiny = s.at("tiny.txt");
  EXPECT_EQ(found::TextOf(tiny.Chance), "good");
  ASSERT_NE(tiny.Resident, nullptr);
  EXPECT_EQ(*tiny.Resident, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_TRUE(tiny.Extents.empty());

  const found::File& empty = s.at("empty.txt");
  EXPECT_EQ(empty.Size, 0);
  ASSERT_TRUE(empty.Resident != nullptr);
  EXPECT_TRUE(empty.Resident->empty());
  EXPECT_EQ(found::TextOf(empty.Chance), "good");
  EXPECT_EQ(empty.Note, "This file was empty (0 bytes) when it was deleted: only its name comes back.");

  const found::File& packed = s.at("packed.txt");
  EXPECT_TRUE(packed.Damaged);
  EXPECT_EQ(found::TextOf(packed.Chance), "lost");
  EXPECT_EQ(packed.Note, "Compressed by Windows (NTFS compression) – cannot be recovered in this version.");
  EXPECT_TRUE(packed.Extents.empty());
  // Content refuses the compressed file with a Damaged error.
  EXPECT_TRUE(found::Content(s.dev.get(), packed).error().Is(base::ErrKind::Damaged));
  EXPECT_EQ(s.at("secret.txt").Note, "Encrypted by Windows (EFS) – cannot be recovered.");
  EXPECT_TRUE(s.at("secret.txt").Damaged);

  for (const char* dropped : {"outside.bin", "nodata.txt", "no-vcn0.bin", "stream.txt"})
    EXPECT_FALSE(s.has(dropped)) << dropped;
}

// Rec's third argument is the base record, so Rec(kDeleted, 1, 30) extends record 30.
TEST(Scan, ExtensionRecords) {
  Image im;
  std::vector<uint8_t> a(2048, 'a'), b(2048, 'b');
  im.Write(1000, a).Write(1500, b);
  // Base 30 lists its $DATA in itself (VCN 0-3) and in extension 31 (VCN 4-7).
  im.Set(30, Rec(kDeleted).List({{0x30, 30}, {0x80, 30}, {0x80, 31}}).Name(5, 5, "split.bin")
                 .Data({{0, 1000, 4}}, 4096, 0, 0, 3));
  // Size 0: this piece only adds runs for VCN 4-7, and the 4096 bytes read come from the base's
  // size.
  im.Set(31, Rec(kDeleted, 1, 30).Data({{4, 1500, 4}}, 0, 0, 4, 7));
  // Base 32 has no $DATA of its own: its extension's pieces are taken.
  im.Set(32, Rec(kDeleted).Name(5, 5, "only-ext.bin"));
  im.Set(33, Rec(kDeleted, 1, 32).Data({{0, 1500, 4}}, 2048));
  // Base 34 has its own pieces and no list: stray extension pieces are ignored.
  im.Set(34, Rec(kDeleted).Name(5, 5, "own.bin").Data({{0, 1000, 4}}, 2048));
  im.Set(35, Rec(kDeleted, 1, 34).Data({{0, 1500, 4}}, 2048, 0, 4, 7));
  // Base 36: its named stream "notes" split between it and extension 37, the
  // same name given to a piece of base 38 that does not list it.
  im.Set(36, Rec(kDeleted).List({{0x30, 36}, {0x80, 36}, {0x80, 37}}).Name(5, 5, "ads.txt").Inline({'x'})
                 .NonResident(0x80, {{0, 1000, 4}}, 4096, 0, 3, "notes"));
  im.Set(37, Rec(kDeleted, 1, 36).NonResident(0x80, {{4, 1500, 4}}, 0, 4, 7, "notes"));
  // Record 38 names base 34 but holds a stream 34 never lists; the total of five files shows it is
  // not reported.
  im.Set(38, Rec(kDeleted, 1, 34).NonResident(0x80, {{0, 1500, 4}}, 2048, 0, 3, "stray"));
  Scanned s = ScanImage(im);

  std::vector<uint8_t> ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  EXPECT_EQ(ReadAll(s.dev.get(), s.at("split.bin")), ab);
  EXPECT_EQ(ReadAll(s.dev.get(), s.at("only-ext.bin")), b);
  EXPECT_EQ(s.at("own.bin").Extents, (std::vector<found::Extent>{{1000 * 512, 4 * 512}}));
  // A named stream is listed as base name, colon, stream name, and keeps the base's record number.
  const found::File& notes = s.at("ads.txt:notes");
  EXPECT_EQ(ReadAll(s.dev.get(), notes), ab);
  EXPECT_EQ(notes.Record, s.at("ads.txt").Record);
  // The four bases plus the notes stream; extension records never appear as files of their own.
  EXPECT_EQ(s.files.size(), 5u);
}

TEST(Scan, DamagedRecordsAreSkipped) {
  Image im;
  im.Set(30, Rec(kDeleted).Name(5, 5, "before.txt").Inline({'a'}));
  std::vector<uint8_t> torn = Rec(kDeleted).Name(5, 5, "torn.txt").Inline({'a'}).Bytes();
  // A 1024-byte record spans two sectors, and the second check value sits at 2*512-2 = 1022.
  // Changing it makes the update sequence check fail.
  torn[1022] = 0x55;
  im.SetRaw(31, torn);
  std::vector<uint8_t> garbage(1024, 0xA5);
  std::copy_n("FILE", 4, garbage.begin());
  im.SetRaw(32, garbage);
  std::vector<uint8_t> wildAttr = Rec(kDeleted).Name(5, 5, "wild.txt").Inline({'a'}).Bytes();
  // Attributes start at Align8(48 + 2*3) = 56, and +4 is the first attribute's length field.
  Put32(wildAttr, 56 + 4, 0x7FFFFFF8);  // first attribute's length far past the record
  im.SetRaw(33, wildAttr);
  im.Set(34, Rec(kDeleted).Name(5, 5, "after.txt").Inline({'a'}));
  Scanned s = ScanImage(im);
  std::vector<std::string> names;
  for (const auto& f : s.files) names.push_back(f.Name.str());
  // The damaged records give no file yet do not stop the scan: records on both sides are still
  // found.
  EXPECT_EQ(names, (std::vector<std::string>{"before.txt", "after.txt"}));
}

std::vector<uint8_t> RecycleRecord(const std::string& path, uint64_t ft) {
  std::vector<uint8_t> p = U16(path);
  std::vector<uint8_t> b(28 + p.size() + 2);
  Put64(b, 0, 2);
  Put64(b, 16, ft);
  Put32(b, 24, p.size() / 2 + 1);
  std::copy(p.begin(), p.end(), b.begin() + 28);
  return b;
}

TEST(Scan, EmptiedRecycleBin) {
  Image im;
  const uint64_t ft = 132000000000000000ULL;
  im.Set(30, Rec(kInUse | kDir).Name(5, 5, "$Recycle.Bin"));
  im.Set(31, Rec(kInUse | kDir).Name(30, 1, "S-1-5-21-1"));
  im.Set(40, Rec(kDeleted).Name(31, 1, "$IAB12CD.docx").Inline(RecycleRecord("C:\\Users\\x\\Report.docx", ft)));
  im.Set(41, Rec(kDeleted).Name(31, 1, "$RAB12CD.docx").Inline({'d', 'o', 'c'}));
  im.Set(42, Rec(kDeleted).Name(31, 1, "$IXY99ZZ").Inline(RecycleRecord("D:\\Projects\\Old", ft + 10000000)));
  im.Set(43, Rec(kDeletedDir, 2).Name(31, 1, "$RXY99ZZ"));
  im.Set(44, Rec(kDeletedDir, 2).Name(43, 2, "sub"));
  im.Set(45, Rec(kDeleted).Name(43, 2, "a.txt").Inline({'a'}));
  im.Set(46, Rec(kDeleted).Name(44, 2, "b.txt").Inline({'b'}));
  im.Set(47, Rec(kDeleted).Name(31, 1, "$RNOINDX.txt").Inline({'n'}));  // its index record is gone
  Scanned s = ScanImage(im);

  EXPECT_FALSE(s.has("$IAB12CD.docx"));
  EXPECT_FALSE(s.has("$IXY99ZZ"));
  const found::File& doc = s.at("Report.docx");
  // The drive letter is dropped: C:\Users\x\Report.docx becomes Dir Users\x and name Report.docx.
  EXPECT_EQ(doc.Dir, "Users\\x");
  EXPECT_EQ(found::TextOf(doc.Source), "recycle-empty");
  EXPECT_EQ(doc.Deleted.sec, 1555526400);
  // Real keeps where the item actually lies, while Dir gives its original place.
  EXPECT_EQ(doc.Real, "$Recycle.Bin\\S-1-5-21-1\\$RAB12CD.docx");
  ASSERT_NE(doc.Resident, nullptr);
  EXPECT_EQ(*doc.Resident, (std::vector<uint8_t>{'d', 'o', 'c'}));

  const found::File& a = s.at("a.txt");
  // Items in a recycled folder take its original path, and deeper levels append their own folders,
  // as b.txt shows.
  EXPECT_EQ(a.Dir, "Projects\\Old");
  EXPECT_EQ(found::TextOf(a.Source), "recycle-empty");
  EXPECT_EQ(a.Real, "$Recycle.Bin\\S-1-5-21-1\\$RXY99ZZ\\a.txt");
  const found::File& b = s.at("b.txt");
  EXPECT_EQ(b.Dir, "Projects\\Old\\sub");
  EXPECT_EQ(found::TextOf(b.Source), "recycle-empty");
  EXPECT_EQ(b.Real, "$Recycle.Bin\\S-1-5-21-1\\$RXY99ZZ\\sub\\b.txt");

  // Without its index record an item keeps its Recycle Bin name and place.
  const found::File& orphan = s.at("$RNOINDX.txt");
  EXPECT_EQ(orphan.Dir, "$Recycle.Bin\\S-1-5-21-1");
  EXPECT_EQ(found::TextOf(orphan.Source), "recycle-empty");
  EXPECT_TRUE(orphan.System);
}

TEST(Scan, LiveFilesAndNoData) {
  Image im;
  im.MarkUsed(1000);
  im.Set(30, Rec(kInUse).Name(5, 5, "live.bin").Data({{0, 1000, 1}}, 512));
  im.Set(31, Rec(kDeleted).Name(5, 5, "gone.txt").Inline({'g'}));
  Scanned quick = ScanImage(im);
  EXPECT_EQ(quick.files.size(), 1u);

  Scanned all = ScanImage(im, /*live=*/true);
  ASSERT_EQ(all.files.size(), 2u);
  const found::File& live = all.at("live.bin");
  EXPECT_TRUE(live.Live);
  EXPECT_EQ(found::TextOf(live.Source), "partition");
  EXPECT_EQ(found::TextOf(live.Chance), "good");  // its clusters are in use because it still exists
  EXPECT_TRUE(live.Note.empty());
  EXPECT_FALSE(all.at("gone.txt").Live);

  Scanned bare = ScanImage(im, true, /*noData=*/true);
  EXPECT_FALSE(bare.at("gone.txt").Resident != nullptr);
}

TEST(Scan, CancelAndProgress) {
  Image im;
  im.Set(30, Rec(kDeleted).Name(5, 5, "a.txt").Inline({'a'}));
  auto dev = std::make_shared<vol::MemDevice>(im.Build());
  auto v = Volume::Open(dev, dev->Size());
  ASSERT_TRUE(v);
  std::stop_source stop;
  // The stop is requested before Scan starts, so it returns a cancelled error and adds nothing.
  stop.request_stop();
  int added = 0;
  base::Status st = (*v)->Scan(stop.get_token(), nullptr, [&](found::File&&) { added++; });
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::IsCancelled(st.error()));
  EXPECT_EQ(added, 0);

  std::vector<std::pair<int64_t, int64_t>> progress;
  // The default token never stops. added was 0 before this call, so the final 1 counts this scan
  // only.
  ASSERT_TRUE((*v)->Scan({}, [&](int64_t d, int64_t t) { progress.push_back({d, t}); },
                         [&](found::File&&) { added++; }));
  // A single report with done equal to total: 64 records * 1024 bytes = 65536, the MFT's size in
  // bytes.
  EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{64 * 1024, 64 * 1024}}));
  EXPECT_EQ(added, 1);
}

}  // namespace
}  // namespace ntfs
