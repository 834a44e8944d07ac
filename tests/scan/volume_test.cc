// Whole scans of real NTFS volumes made by mkntfs and ntfs-3g: the quick
// scan, the deep scan of free space, the TRIM check on an SSD, a damaged
// file system, and restore points (older images of the same volume standing
// in for snapshots); and of FAT32 and exFAT volumes. The volumes are made by
// images_prepare.cc.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "fixtures/prepared.h"
#include "ntfs/volume.h"
#include "scan/scanning.h"
#include "scan/pipeline.h"

namespace {

using namespace scantest;

class NtfsScan : public ::testing::Test {
 protected:
  void SetUp() override {
    const fixtures::PreparedSet& set = fixtures::Prepared("scan-ntfs");  // the standard NTFS volume
    if (!set.skip.empty()) GTEST_SKIP() << set.skip;
    ASSERT_EQ(set.error, "");
    copy_ = dir_ / "volume.img";
    std::filesystem::copy_file(set.file("ntfs.img"), copy_);
  }

  // The files a quick scan of the copy lists (to learn where their data is).
  std::vector<found::FilePtr> quickFiles() {
    return ListOf(*ScanToEnd(volume(), OpenImage(copy_), {}));
  }
  // A device offset inside the volume's last free stretch.
  int64_t freeSpot() {
    auto v = ntfs::Volume::Open(OpenImage(copy_), 32 * MiB);
    EXPECT_TRUE(v) << v.error().text();
    int64_t first = -1, count = 0;
    (*v)->Bitmap.FreeRuns([&](int64_t c, int64_t n) {
      if (n >= 8) first = c, count = n;
      return true;
    });
    EXPECT_GE(first, 0);
    return (first + count / 2) * (*v)->ClusterSize;
  }
  static vol::Drive volume() {
    vol::Drive d;
    d.ID = "img:1";
    d.Kind = "volume";
    return d;
  }

  fixtures::TempDir dir_;
  std::string copy_;
};

TEST_F(NtfsScan, RecycleFirstThenQuickNewestFirstThenDeepFinds) {
  const int64_t spot = freeSpot();
  Patch(copy_, spot, BMP(16 * KiB, 99));  // data left by a file long gone
  scan::Options o;
  o.Deep = true;
  found::File rec;
  rec.Name = "letter.docx";
  rec.Source = found::Source::Recycle;
  o.Recycle = {rec};
  LogLines log;
  auto s = ScanToEnd(volume(), OpenImage(copy_), o, log.fn());

  scan::Progress p = s->Progress();
  EXPECT_EQ(p.Phase, "done") << p.Error;
  EXPECT_EQ(p.FS, "NTFS");
  EXPECT_TRUE(p.QuickEnd);
  EXPECT_FALSE(p.DeepAll);
  EXPECT_EQ(p.Done, p.Total);
  EXPECT_GT(p.Total, 16 * MiB);  // the free space, not the whole volume
  EXPECT_LT(p.Total, 32 * MiB);
  EXPECT_EQ(p.Notice, "");

  auto [list, version] = s->Files();
  ASSERT_GE(list.size(), 7u);
  EXPECT_EQ(list[0].Name, "letter.docx");
  // The quick files, all at once, newest first.
  std::vector<std::string> quick;
  for (size_t i = 1; i < list.size() && list[i].Source != found::Source::Deep; i++) {
    if (i > 1) {
      EXPECT_GE(list[i - 1].Modified, list[i].Modified) << list[i].Path();
    }
    quick.push_back(list[i].Path());
  }
  std::vector<std::string> want = {"docs\\new.txt", "pics\\photo.jpg", "pics\\pic.bmp", "archive.zip",
                                   "docs\\old.txt"};
  EXPECT_EQ(quick, want);
  // One deep find: the data in free space; the deleted BMP that the quick
  // scan listed is not found a second time.
  found::FilePtr deep = list.ptr(list.size() - 1);
  EXPECT_EQ(list.size(), 1 + quick.size() + 1);
  EXPECT_EQ(found::TextOf(deep->Source), "deep");
  EXPECT_EQ(deep->Name, "Photo 000001.bmp");
  EXPECT_EQ(deep->Dir, "Deep scan\\Photos");
  EXPECT_EQ(deep->Extents, (std::vector<found::Extent>{{spot, 16 * KiB}}));
  EXPECT_EQ(found::TextOf(deep->Chance), "good");
  EXPECT_EQ(version, 3);  // Recycle Bin, quick scan, one deep batch
  EXPECT_TRUE(log.has("NTFS: cluster 4096, "));
  EXPECT_TRUE(log.has("Deep scan: "));
  EXPECT_FALSE(log.has("TRIM check"));
}

// Readers report files in their own order; many share a time (FAT keeps
// two-second times, a copied folder one time for all).
TEST(QuickOrder, NewestFirstAndEqualTimesKeepTheReadersOrder) {
  const std::pair<const char*, int64_t> given[] = {{"a", 100}, {"b", 300}, {"c", 100}, {"d", 200},
                                                   {"e", 300}, {"f", -1},  {"g", 100}};
  std::vector<found::File> files;
  for (auto [name, unix] : given) {
    found::File f;
    f.Name = name;
    f.Extents = {{unix, 1}};  // travels with its file
    if (unix >= 0) f.Modified = base::Time::FromUnix(unix);
    files.push_back(std::move(f));
  }
  scan::sortNewestFirst(files);
  std::string order;
  for (const found::File& f : files) {
    order += f.Name.view();
    EXPECT_EQ(f.Extents[0].Off, f.Modified.IsZero() ? -1 : f.Modified.Unix()) << f.Name;
  }
  EXPECT_EQ(order, "bedacgf");  // the unknown time last
}

TEST_F(NtfsScan, SsdErasedFilesAreDowngradedAndTheirSpaceSearchedAgain) {
  auto before = quickFiles();
  found::FilePtr photo = Named(before, "pics\\photo.jpg"), zip = Named(before, "archive.zip");
  ASSERT_TRUE(photo && zip);
  ASSERT_EQ(zip->Extents.size(), 1u);
  const int64_t photoAt = photo->Extents[0].Off;
  Patch(copy_, photoAt, std::vector<uint8_t>(4 * KiB));          // TRIM erased its first block
  Patch(copy_, zip->Extents[0].Off + 512 * KiB, std::vector<uint8_t>(4 * KiB));  // and this middle
  Patch(copy_, photoAt + 8 * KiB, BMP(8 * KiB, 5));               // an older file under the photo

  vol::Drive d = volume();
  d.Media = "SSD";
  scan::Options o;
  o.Deep = true;
  LogLines log;
  auto s = ScanToEnd(d, OpenImage(copy_), o, log.fn());
  ASSERT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
  auto files = ListOf(*s);
  EXPECT_EQ(found::TextOf(Named(files, "pics\\photo.jpg")->Chance), "lost");
  EXPECT_EQ(Named(files, "pics\\photo.jpg")->Note, "Already erased by the SSD (TRIM): its data is gone.");
  EXPECT_EQ(found::TextOf(Named(files, "archive.zip")->Chance), "partial");
  EXPECT_EQ(found::TextOf(Named(files, "docs\\old.txt")->Chance), "good");
  EXPECT_TRUE(log.has("TRIM check: 1 of "));
  EXPECT_LT(log.find("TRIM check: "), log.find("Deep scan: "));
  // The photo's space is no longer known: the deep scan finds what lies there.
  bool found = false;
  for (auto& f : files) found |= f->Source == found::Source::Deep && f->Extents[0].Off == photoAt + 8 * KiB;
  EXPECT_TRUE(found);
}

TEST_F(NtfsScan, DamagedFileSystemFallsBackToSearchingTheWholeVolume) {
  std::vector<uint8_t> boot = Slurp(copy_);
  const int64_t cluster = int64_t(base::U16le(boot, 11)) * boot[13];
  const int64_t mft = int64_t(base::U64le(boot, 48)) * cluster;
  const int64_t mirror = int64_t(base::U64le(boot, 56)) * cluster;
  Patch(copy_, mft, std::vector<uint8_t>(4 * KiB, 0xEE));
  Patch(copy_, mirror, std::vector<uint8_t>(4 * KiB, 0xEE));  // its copy too
  scan::Options o;
  o.Deep = true;
  LogLines log;
  auto s = ScanToEnd(volume(), OpenImage(copy_), o, log.fn());
  scan::Progress p = s->Progress();
  EXPECT_EQ(p.Phase, "done");
  EXPECT_EQ(p.FS, "");
  EXPECT_TRUE(p.DeepAll);
  EXPECT_EQ(p.Total, 32 * MiB);
  EXPECT_TRUE(p.Notice.starts_with("The file system is damaged (the master file table"));
  EXPECT_TRUE(p.Notice.ends_with("), so this drive is searched by content."));
  EXPECT_TRUE(log.has("NTFS: the master file table"));
  // Without a map nothing is known or rated: the deleted BMP comes back by content.
  auto files = ListOf(*s);
  ASSERT_FALSE(files.empty());
  for (auto& f : files) {
    EXPECT_EQ(found::TextOf(f->Source), "deep");
    EXPECT_EQ(found::TextOf(f->Chance), "unknown");
  }
}

// Restore points: older images of the same volume stand in for snapshots.
class RestorePoints : public NtfsScan {
 protected:
  void SetUp() override {
    NtfsScan::SetUp();
    if (IsSkipped()) return;
    // A 16 MiB volume holding keep.txt, gone.txt and docs\letter.docx,
    // then without gone.txt.
    const fixtures::PreparedSet& set = fixtures::Prepared("scan-restore-points");
    if (!set.skip.empty()) GTEST_SKIP() << set.skip;
    ASSERT_EQ(set.error, "");
    snapOld_ = set.file("old.img");
    snapNew_ = set.file("new.img");
  }
  std::string snapOld_, snapNew_;
};

std::string noteDate(base::Time t) {
  base::Civil c = base::LocalCivil(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", c.day, c.month, int(c.year), c.hour, c.min);
  return buf;
}

TEST_F(RestorePoints, FilesGoneFromTheDriveComeBackFromTheNewestPoint) {
  const std::string shadow = "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy";
  std::map<std::string, std::string> paths = {{shadow + "1\\", snapNew_},
                                              {shadow + "2", snapOld_},
                                              {shadow + "3", dir_ / "missing.img"},
                                              {shadow + "4", snapOld_},
                                              {shadow + "5", snapOld_}};
  auto at = [](int m) { return base::FromCivil(2024, m, 1, 10, 20, 0); };
  std::vector<std::string> opened;
  scan::Options o;
  o.Restore = [&] {
    // Oldest first on purpose: the scan orders them.
    return std::vector<vol::RestorePoint>{{shadow + "5", at(1)}, {shadow + "3", at(3)}, {shadow + "1\\", at(5)},
                                          {shadow + "4", at(2)}, {shadow + "2", at(4)}};
  };
  o.OpenRestore = [&](const std::string& dev) -> base::Result<vol::DevicePtr> {
    opened.push_back(dev);
    auto d = vol::FileDevice::Open(paths.at(dev));
    if (!d) return d.error();
    return vol::DevicePtr(*d);
  };
  o.Exists = [](const std::string& path) { return path == "keep.txt"; };
  LogLines log;
  auto s = ScanToEnd(volume(), OpenImage(copy_), o, log.fn());
  scan::Progress p = s->Progress();
  ASSERT_EQ(p.Phase, "done") << p.Error;
  EXPECT_EQ(p.Total, 3);
  EXPECT_EQ(p.Done, 2);  // the point that did not open is not counted
  EXPECT_EQ(opened, (std::vector<std::string>{shadow + "1\\", shadow + "2", shadow + "3"}));
  EXPECT_EQ(p.Notice, "2 file(s) were found in Windows restore points: they come back whole, as they were "
                      "when the restore point was made.");
  EXPECT_TRUE(log.has("5 restore point(s) of this drive"));
  EXPECT_TRUE(log.has("restore point " + shadow + "3: "));

  std::vector<found::FilePtr> restored;
  for (auto& f : ListOf(*s))
    if (f->Source == found::Source::Restore) restored.push_back(f);
  ASSERT_EQ(restored.size(), 2u);
  EXPECT_EQ(restored[0]->Path(), "docs\\letter.docx");  // from the newest point only
  EXPECT_EQ(restored[0]->Note, "Saved in the restore point of " + noteDate(at(5)) + ": it comes back as it was then.");
  EXPECT_EQ(restored[0]->HostPath, shadow + "1\\docs\\letter.docx");
  EXPECT_EQ(restored[1]->Path(), "gone.txt");
  EXPECT_EQ(restored[1]->HostPath, shadow + "2\\gone.txt");
  for (auto& f : restored) {
    EXPECT_EQ(found::TextOf(f->Chance), "good");
    EXPECT_TRUE(f->Deleted.IsZero());
    EXPECT_TRUE(f->Extents.empty());
    EXPECT_FALSE(f->Resident != nullptr);
    EXPECT_EQ(f->Size, 9000);
  }
}

TEST_F(RestorePoints, StopBetweenPointsKeepsThePointsAlreadyRead) {
  std::promise<scan::Scan*> started;
  std::shared_future<scan::Scan*> scanOf = started.get_future().share();
  int calls = 0;
  scan::Options o;
  o.Deep = true;
  o.Restore = [] {
    return std::vector<vol::RestorePoint>{{"new", base::FromCivil(2024, 2, 1, 0, 0, 0)},
                                          {"old", base::FromCivil(2024, 1, 1, 0, 0, 0)}};
  };
  o.OpenRestore = [&](const std::string& dev) -> base::Result<vol::DevicePtr> {
    // Skipping the deep scan before it began stops the scan.
    if (++calls == 2) scanOf.get()->SkipDeep();
    auto d = vol::FileDevice::Open(dev == "new" ? snapNew_ : snapOld_);
    if (!d) return d.error();
    return vol::DevicePtr(*d);
  };
  o.Exists = [](const std::string&) { return false; };
  auto s = scan::Scan::Start(volume(), OpenImage(copy_), o, nullptr);
  started.set_value(s.get());
  s->Wait();
  scan::Progress p = s->Progress();
  EXPECT_EQ(p.Phase, "stopped");
  EXPECT_FALSE(p.QuickEnd);
  int restored = 0;
  for (auto& f : ListOf(*s)) restored += f->Source == found::Source::Restore;
  EXPECT_EQ(restored, 2);  // keep.txt and letter.docx of the first point
}

}  // namespace

namespace {

vol::Drive fatVolume() {
  vol::Drive d;
  d.ID = "img:3";
  d.Kind = "volume";
  d.Trim = true;
  return d;
}

TEST(FatScan, TrimPhaseComesBeforeTheFilesAppear) {
  const fixtures::PreparedSet& set = fixtures::Prepared("scan-fat32");
  if (!set.skip.empty()) GTEST_SKIP() << set.skip;
  ASSERT_EQ(set.error, "");
  std::promise<scan::Scan*> started;
  std::shared_future<scan::Scan*> scanOf = started.get_future().share();
  std::string phaseAtTrim;
  int64_t filesAtTrim = -1;
  base::LogFn log = [&](const std::string& line) {
    if (!line.starts_with("TRIM check")) return;
    phaseAtTrim = scanOf.get()->Progress().Phase;
    filesAtTrim = scanOf.get()->Progress().Files;
  };
  auto s = scan::Scan::Start(fatVolume(), OpenImage(set.file("fat32.img")), {}, log);
  started.set_value(s.get());
  s->Wait();
  scan::Progress p = s->Progress();
  ASSERT_EQ(p.Phase, "done") << p.Error;
  EXPECT_EQ(p.FS, "FAT32");
  EXPECT_EQ(phaseAtTrim, "trim");
  EXPECT_EQ(filesAtTrim, 0);
  EXPECT_GE(p.Files, 2);
  for (auto& f : ListOf(*s)) EXPECT_EQ(found::TextOf(f->Source), "deleted");
}

TEST(FatScan, ExFATVolumeIsRead) {
  const fixtures::PreparedSet& set = fixtures::Prepared("scan-exfat");  // an empty 16 MiB volume
  if (!set.skip.empty()) GTEST_SKIP() << set.skip;
  ASSERT_EQ(set.error, "");
  LogLines log;
  scan::Options o;
  o.Deep = true;
  auto s = ScanToEnd(fatVolume(), OpenImage(set.file("exfat.img")), o, log.fn());
  scan::Progress p = s->Progress();
  EXPECT_EQ(p.Phase, "done") << p.Error;
  EXPECT_EQ(p.FS, "exFAT");
  EXPECT_FALSE(p.DeepAll);
  EXPECT_TRUE(log.has("exFAT: cluster "));
}

}  // namespace
