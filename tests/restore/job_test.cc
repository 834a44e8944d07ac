/*
 * Runs restore::Job end to end: each test builds found::File records whose extents point into a
 * memory device or a FaultDevice, runs the job into a fresh temp target and checks the bytes
 * written, the name each file got, the Result counters, the Progress and the CRLF report. Faults
 * come from bad sectors, from a beforeRead hook that requests a stop or removes the target at a
 * chosen offset, from a tiny tmpfs and from a target that cannot be created. Most expectations on
 * names and report lines depend on the order of job.Files, which the job follows.
 */
#include "restore/job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <stop_token>

#include "fixtures/file_time.h"
#include "fixtures/paths.h"
#include "fixtures/tmpfs.h"
#include "fixtures/tools.h"
#include "restore/fault_device.h"

namespace restore {
namespace {

namespace fs = std::filesystem;
using fixtures::ReadFile;
using fixtures::TempDir;
using testing::FaultDevice;

constexpr int64_t MiB = 1 << 20;

// Every file made here comes from a deleted entry; chance must be a name ChanceNamed knows, since
// its result is dereferenced. The pointer is to const, so tests use const_pointer_cast to set
// further fields.
found::FilePtr MakeFile(std::string dir, std::string name, std::vector<found::Extent> extents,
                        int64_t size, std::string chance = "good") {
  auto f = std::make_shared<found::File>();
  f->Dir = std::move(dir);
  f->Name = std::move(name);
  f->Extents = std::move(extents);
  f->Size = size;
  f->Chance = *found::ChanceNamed(chance);
  f->Source = found::Source::Deleted;
  return f;
}

// The caller keeps off + n within b.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, int64_t off, int64_t n) {
  return {b.begin() + off, b.begin() + off + n};
}

std::string Text(const std::string& path) {
  std::vector<uint8_t> b = ReadFile(path);
  return {b.begin(), b.end()};
}

// Splits on CRLF only; a tail without one is kept with a NO CRLF marker so a bad line ending shows
// in the failure, and a text ending in CRLF gives no empty last entry.
std::vector<std::string> ReportLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      out.push_back("NO CRLF: " + text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// Three files named a.jpg get a.jpg, a (2).jpg and a (3).jpg in job order; b.txt is taken by a
// user file and c.doc by a dangling link, so both are numbered, and a file named like the report
// is numbered because the report keeps the plain name.
TEST(Job, CopiesFilesWithFreeNamesAndWritesTheReport) {
  auto dev = std::make_shared<vol::MemDevice>(fixtures::RandomBytes(8 * MiB, 1));
  const auto& src = dev->data();
  TempDir tmp;
  std::string target = tmp / "out";
  fs::create_directories(target);
  fixtures::WriteFile(target + "/b.txt", {'m', 'i', 'n', 'e'});
  std::error_code linkErr;
  fs::create_symlink(tmp / "nowhere", target + "/c.doc", linkErr);
#ifndef _WIN32
  ASSERT_FALSE(linkErr) << linkErr.message();
#endif
  if (linkErr) fixtures::WriteFile(target + "/c.doc", {'x'});  // no links here (wine): a file takes the name

  auto small = MakeFile("Pictures", "a.jpg", {{0, 8192}}, 5000);
  auto big = MakeFile("Other", "a.jpg", {{8192, 6 * MiB}}, 6 * MiB);  // more than one chunk
  // No extents and size 0: an empty file, which still gets the modified time.
  auto empty = MakeFile("", "a.jpg", {}, 0);
  const base::Time when = base::Time::FromUnix(1600000000, 500000000);
  std::const_pointer_cast<found::File>(empty)->Modified = when;
  std::const_pointer_cast<found::File>(small)->Modified = when;
  // Two pieces and a hole of zeros in between.
  auto frag = MakeFile("", "b.txt", {{7 * MiB, 1000}, {-1, 500}, {100, 300}}, 1800);
  auto link = MakeFile("", "c.doc", {{200, 10}}, 10);
  auto named = MakeFile("", kReportName, {{300, 10}}, 10);

  Job job;
  job.Dev = dev;
  job.Files = {small, big, empty, frag, link, named};
  job.Target = target;
  // An empty stop token: this run is never asked to stop.
  RunOutcome out = job.Run({});
  ASSERT_FALSE(out.err) << out.err.text();
  ASSERT_TRUE(out.result);
  const Result& r = *out.result;

  EXPECT_EQ(ReadFile(target + "/a.jpg"), Slice(src, 0, 5000));
  EXPECT_EQ(ReadFile(target + "/a (2).jpg"), Slice(src, 8192, 6 * MiB));
  EXPECT_EQ(fs::file_size(target + "/a (3).jpg"), 0u);
  // Only the seconds of when are compared.
  EXPECT_EQ(fixtures::ModifiedUnix(target + "/a.jpg"), when.sec);
  EXPECT_EQ(fixtures::ModifiedUnix(target + "/a (3).jpg"), when.sec);
  EXPECT_EQ(Text(target + "/b.txt"), "mine");  // never overwritten
  std::vector<uint8_t> want = Slice(src, 7 * MiB, 1000);
  want.resize(1500, 0);
  std::vector<uint8_t> tail = Slice(src, 100, 300);
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(ReadFile(target + "/b (2).txt"), want);
  EXPECT_TRUE(linkErr || fs::is_symlink(target + "/c.doc"));
  EXPECT_EQ(ReadFile(target + "/c (2).doc"), Slice(src, 200, 10));
  EXPECT_EQ(ReadFile(target + "/Velmarine Recovery report (2).txt"), Slice(src, 300, 10));

  EXPECT_EQ(r.Folder, target);
  EXPECT_EQ(r.Recovered, 6);
  EXPECT_EQ(r.Damaged, 0);
  EXPECT_EQ(r.Failed, 0);
  // Bytes sums the sizes of the recovered files: 5000 + 6 MiB + 0 + 1800 + 10 + 10.
  EXPECT_EQ(r.Bytes, 5000 + 6 * MiB + 1800 + 10 + 10);
  EXPECT_EQ(r.Report, fixtures::InFolder(target, kReportName));
  nlohmann::json j = r;
  EXPECT_FALSE(j.contains("problems"));
  EXPECT_EQ(j["recovered"], 6);

  Progress p = job.Progress();
  EXPECT_EQ(p.Files, 6);
  EXPECT_EQ(p.Done, 6);
  EXPECT_EQ(p.Bytes, r.Bytes);
  EXPECT_EQ(p.BytesDone, r.Bytes);
  // Current keeps the last name handled instead of being cleared at the end.
  EXPECT_EQ(p.Current, kReportName);

  std::vector<std::string> lines = ReportLines(Text(r.Report));
  // Twelve lines: title, date, folder, blank, one OK line per file, blank and the summary.
  ASSERT_EQ(lines.size(), 12u) << Text(r.Report);
  EXPECT_EQ(lines[0], "Velmarine File Recovery \u2013 report");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Date: \d\d\.\d\d\.\d{4} \d\d:\d\d)"))) << lines[1];
  EXPECT_EQ(lines[2], "Folder: " + target);
  EXPECT_EQ(lines[3], "");
  // Status padded to eleven columns, the drive path joined with a backslash, then the name written
  // relative to the target.
  EXPECT_EQ(lines[4], "OK         Pictures\\a.jpg -> a.jpg");
  EXPECT_EQ(lines[5], "OK         Other\\a.jpg -> a (2).jpg");
  EXPECT_EQ(lines[6], "OK         a.jpg -> a (3).jpg");
  EXPECT_EQ(lines[7], "OK         b.txt -> b (2).txt");
  EXPECT_EQ(lines[8], "OK         c.doc -> c (2).doc");
  EXPECT_EQ(lines[9], "OK         Velmarine Recovery report.txt -> Velmarine Recovery report (2).txt");
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], "Recovered: 6 file(s), 0 of them damaged. Failed: 0.");
}

TEST(Job, KeepRecreatesFoldersWithSafeNamesInsideTheTarget) {
  auto dev = std::make_shared<vol::MemDevice>(fixtures::RandomBytes(64 * 1024, 2));
  TempDir tmp;
  std::string target = tmp / "out";
  std::string longName = std::string(300, 'n') + ".jpg";

  Job job;
  job.Dev = dev;
  job.Target = target;
  job.Keep = true;
  job.DriveName = "D (Data)";
  job.Files = {
      MakeFile("Users\\Bob\\Pictures", "x.jpg", {{0, 100}}, 100),
      MakeFile("..\\..\\..\\etc", "passwd", {{0, 100}}, 100),
      MakeFile("a/b\\CON\\.", "..", {{0, 100}}, 100),
      MakeFile("\\\\x\\", "COM1", {{0, 100}}, 100),
      MakeFile("", longName, {{0, 100}}, 100),
  };
  RunOutcome out = job.Run({});
  ASSERT_FALSE(out.err) << out.err.text();
  EXPECT_EQ(out.result->Recovered, 5);

  std::string d = target + "/D (Data)";
  EXPECT_TRUE(fs::is_regular_file(d + "/Users/Bob/Pictures/x.jpg"));
  EXPECT_TRUE(fs::is_regular_file(d + "/_/_/_/etc/passwd"));
  EXPECT_TRUE(fs::is_regular_file(d + "/a_b/_CON/_/_"));
  EXPECT_TRUE(fs::is_regular_file(d + "/x/_COM1"));
  EXPECT_TRUE(fs::is_regular_file(d + "/" + std::string(236, 'n') + ".jpg"));
  // Nothing was written beside the target.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(tmp.path())) top.push_back(e.path().filename().string());
  EXPECT_THAT(top, ::testing::ElementsAre("out"));
  std::string report = Text(out.result->Report);
  // The report keeps the path as found on the left and the written path, relative to the target
  // with forward slashes, on the right.
  EXPECT_THAT(report, ::testing::HasSubstr("OK         ..\\..\\..\\etc\\passwd -> D (Data)/_/_/_/etc/passwd\r\n"));
}

// Recovering next to the disk image with folders kept: the drive's folder
// would take the image's name, so it is numbered instead of failing every file.
TEST(Job, KeepNumbersAFolderWhoseNameAFileHolds) {
  auto dev = std::make_shared<vol::MemDevice>(fixtures::RandomBytes(64 * 1024, 4));
  TempDir tmp;
  std::string target = tmp / "out";
  fs::create_directories(target);
  { std::ofstream(target + "/disk.img") << "image"; }

  Job job;
  job.Dev = dev;
  job.Target = target;
  job.Keep = true;
  job.DriveName = "disk.img";
  job.Files = {MakeFile("Docs", "a.txt", {{0, 100}}, 100), MakeFile("Docs", "b.txt", {{100, 100}}, 100)};
  RunOutcome out = job.Run({});
  ASSERT_FALSE(out.err) << out.err.text();
  EXPECT_EQ(out.result->Recovered, 2);
  EXPECT_EQ(out.result->Failed, 0);
  // The drive folder is numbered like a file, and both files share the one numbered folder.
  EXPECT_TRUE(fs::is_regular_file(target + "/disk.img (2)/Docs/a.txt"));
  EXPECT_TRUE(fs::is_regular_file(target + "/disk.img (2)/Docs/b.txt"));
  EXPECT_EQ(Text(target + "/disk.img"), "image");
}

// The bad offsets are relative to the file's start: three sectors, 1536 bytes, go to zeros in
// x.bin; partial.jpg reads whole but is marked damaged by its chance; cut.bin's last 1000 bytes
// lie past the drive end. All three count as both recovered and damaged.
TEST(Job, UnreadableSectorsBecomeZerosWithARemark) {
  std::vector<uint8_t> data = fixtures::RandomBytes(10 * MiB, 3);
  auto dev = std::make_shared<FaultDevice>(data);
  const int64_t start = 1 * MiB;
  // One bad sector in the first chunk, two next to each other in the second.
  const std::vector<int64_t> badAt = {1000 * 512, 4 * MiB + 3 * 512, 4 * MiB + 4 * 512};
  for (int64_t b : badAt) dev->bad.insert((start + b) / 512);
  TempDir tmp;

  Job job;
  job.Dev = dev;
  job.Target = tmp / "out";
  job.Files = {
      MakeFile("", "x.bin", {{start, 6 * MiB}}, 6 * MiB),
      MakeFile("", "partial.jpg", {{0, 4096}}, 4096, "partial"),
      // The data runs past the end of the drive.
      MakeFile("", "cut.bin", {{10 * MiB - 1000, 2000}}, 2000),
  };
  RunOutcome out = job.Run({});
  ASSERT_FALSE(out.err) << out.err.text();
  const Result& r = *out.result;

  std::vector<uint8_t> want = Slice(data, start, 6 * MiB);
  // Each unreadable 512-byte sector is zero in place, so the length stays 6 MiB.
  for (int64_t b : badAt) std::fill(want.begin() + b, want.begin() + b + 512, 0);
  EXPECT_EQ(ReadFile(job.Target + "/x.bin"), want);
  EXPECT_EQ(ReadFile(job.Target + "/partial.jpg"), Slice(data, 0, 4096));
  std::vector<uint8_t> cut = Slice(data, 10 * MiB - 1000, 1000);
  cut.resize(2000, 0);
  EXPECT_EQ(ReadFile(job.Target + "/cut.bin"), cut);

  EXPECT_EQ(r.Recovered, 3);
  EXPECT_EQ(r.Damaged, 3);
  EXPECT_EQ(r.Failed, 0);
  std::string report = Text(r.Report);
  EXPECT_THAT(report, ::testing::HasSubstr(
      "DAMAGED    x.bin -> x.bin (1536 bytes could not be read from the drive and were left empty)\r\n"));
  EXPECT_THAT(report, ::testing::HasSubstr(
      "DAMAGED    partial.jpg -> partial.jpg (parts were overwritten by newer files)\r\n"));
  EXPECT_THAT(report, ::testing::HasSubstr(
      "DAMAGED    cut.bin -> cut.bin (1000 bytes could not be read from the drive and were left empty)\r\n"));
  EXPECT_THAT(report, ::testing::HasSubstr("Recovered: 3 file(s), 3 of them damaged. Failed: 0.\r\n"));
}

// Gives OpenHost a reader over memory through MemDevice.
struct MemReader : vol::ReaderAt {
  explicit MemReader(std::vector<uint8_t> b) : dev(std::move(b)) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override { return dev.ReadAt(buf, off); }
  vol::MemDevice dev;
};

// A file flagged Damaged fails with ErrDamaged and nothing is written; a file with no extents is
// read through OpenHost from its HostPath, and when that open fails the file fails with the open
// error. The job still goes on to fine.bin.
TEST(Job, FailedFilesAreListedAndTheJobGoesOn) {
  auto dev = std::make_shared<vol::MemDevice>(fixtures::RandomBytes(64 * 1024, 4));
  TempDir tmp;
  std::vector<std::string> logged;

  auto compressed = MakeFile("Docs", "packed.doc", {{0, 100}}, 100);
  std::const_pointer_cast<found::File>(compressed)->Damaged = true;
  auto host = MakeFile("$Recycle.Bin", "$RAB12.txt", {}, 5);
  std::const_pointer_cast<found::File>(host)->HostPath = "/host/ok";
  auto gone = MakeFile("$Recycle.Bin", "$RCD34.txt", {}, 5);
  std::const_pointer_cast<found::File>(gone)->HostPath = "/host/gone";

  Job job;
  job.Dev = dev;
  job.Target = tmp / "out";
  job.Log = [&](const std::string& s) { logged.push_back(s); };
  job.OpenHost = [](const std::string& path) -> base::Result<std::unique_ptr<vol::ReaderAt>> {
    if (path != "/host/ok") return base::Error("open " + path + ": no such file or directory");
    return std::unique_ptr<vol::ReaderAt>(std::make_unique<MemReader>(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  };
  job.Files = {compressed, host, gone, MakeFile("", "fine.bin", {{0, 100}}, 100)};
  RunOutcome out = job.Run({});
  ASSERT_FALSE(out.err);
  const Result& r = *out.result;

  EXPECT_EQ(r.Recovered, 2);
  EXPECT_EQ(r.Failed, 2);
  // Only recovered files count: 5 bytes from the host file plus 100 from fine.bin.
  EXPECT_EQ(r.Bytes, 105);
  EXPECT_EQ(Text(job.Target + "/$RAB12.txt"), "hello");
  EXPECT_FALSE(fs::exists(job.Target + "/packed.doc"));
  EXPECT_FALSE(fs::exists(job.Target + "/$RCD34.txt"));
  // Each problem reads folder\name: error, in job order; the log line adds a recover prefix.
  EXPECT_THAT(r.Problems, ::testing::ElementsAre(
      "Docs\\packed.doc: " + found::ErrDamaged().text(),
      "$Recycle.Bin\\$RCD34.txt: open /host/gone: no such file or directory"));
  EXPECT_THAT(logged, ::testing::Contains("recover Docs\\packed.doc: " + found::ErrDamaged().text()));
  std::string report = Text(r.Report);
  EXPECT_THAT(report, ::testing::HasSubstr(
      "FAILED     $Recycle.Bin\\$RCD34.txt \u2013 open /host/gone: no such file or directory\r\n"));
  EXPECT_THAT(report, ::testing::HasSubstr("Recovered: 2 file(s), 0 of them damaged. Failed: 2.\r\n"));
  nlohmann::json j = r;
  EXPECT_EQ(j["problems"].size(), 2u);
}

TEST(Job, StoppingDuringALargeFileRemovesIt) {
  std::vector<uint8_t> data = fixtures::RandomBytes(16 * MiB, 5);
  auto dev = std::make_shared<FaultDevice>(data);
  std::stop_source stop;
  // Stop while the second chunk of the large file is read.
  dev->beforeRead = [&](int64_t off, size_t) {
    if (off >= 4 * MiB + 4 * MiB) stop.request_stop();
  };
  TempDir tmp;
  Job job;
  job.Dev = dev;
  job.Target = tmp / "out";
  job.Files = {MakeFile("", "first.txt", {{0, 1000}}, 1000),
               MakeFile("", "big.bin", {{4 * MiB, 12 * MiB}}, 12 * MiB),
               MakeFile("", "never.txt", {{0, 10}}, 10)};
  RunOutcome out = job.Run(stop.get_token());
  EXPECT_TRUE(base::IsCancelled(out.err));
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->Recovered, 1);
  EXPECT_EQ(ReadFile(job.Target + "/first.txt"), Slice(data, 0, 1000));
  EXPECT_FALSE(fs::exists(job.Target + "/big.bin"));
  EXPECT_FALSE(fs::exists(job.Target + "/never.txt"));
  std::vector<std::string> lines = ReportLines(Text(out.result->Report));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
              ::testing::ElementsAre("", "The recovery was stopped before the end.", "",
                                     "Recovered: 1 file(s), 0 of them damaged. Failed: 0."));
  EXPECT_EQ(job.Progress().Done, 1);
}

TEST(Job, StoppingDuringSalvageDoesNotWaitForEveryBlock) {
  std::vector<uint8_t> data = fixtures::RandomBytes(8 * MiB, 6);
  auto dev = std::make_shared<FaultDevice>(data);
  // Every sector fails, so the job salvages block by block; stopping after ten reads and seeing
  // fewer than twenty shows the stop is checked between blocks rather than after all 16384
  // sectors.
  for (int64_t s = 0; s < 8 * MiB / 512; s++) dev->bad.insert(s);  // nothing reads
  std::stop_source stop;
  dev->beforeRead = [&](int64_t, size_t) {
    if (dev->reads > 10) stop.request_stop();
  };
  TempDir tmp;
  Job job;
  job.Dev = dev;
  job.Target = tmp / "out";
  job.Files = {MakeFile("", "bad.bin", {{0, 8 * MiB}}, 8 * MiB)};
  RunOutcome out = job.Run(stop.get_token());
  EXPECT_TRUE(base::IsCancelled(out.err));
  EXPECT_LT(dev->reads, 20);
  EXPECT_FALSE(fs::exists(job.Target + "/bad.bin"));
}

// A 2 MiB tmpfs cannot hold the 3 MiB file: the write fails, the partial file is removed, and the
// 100 KiB file after it still fits. The problem text adds a hint about a full destination.
TEST(Job, AFullTargetFailsTheFileAndLeavesNothingHalfWritten) {
  TempDir tmp;
  fixtures::SmallTmpfs mnt(tmp / "mnt", "2m");
  if (!mnt.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::vector<uint8_t> data = fixtures::RandomBytes(4 * MiB, 7);
  auto dev = std::make_shared<vol::MemDevice>(data);
  Job job;
  job.Dev = dev;
  job.Target = tmp / "mnt/out";
  job.Files = {MakeFile("", "big.bin", {{0, 3 * MiB}}, 3 * MiB),
               MakeFile("", "small.bin", {{0, 100 * 1024}}, 100 * 1024)};
  RunOutcome out = job.Run({});
  ASSERT_FALSE(out.err);
  const Result& r = *out.result;
  EXPECT_EQ(r.Failed, 1);
  EXPECT_EQ(r.Recovered, 1);
  EXPECT_FALSE(fs::exists(job.Target + "/big.bin"));
  EXPECT_EQ(ReadFile(job.Target + "/small.bin"), Slice(data, 0, 100 * 1024));
  ASSERT_EQ(r.Problems.size(), 1u);
  EXPECT_EQ(r.Problems[0], "big.bin: it could not be written (write " + job.Target +
                               "/big.bin: no space left on device) \u2013 is the destination drive full?");
  EXPECT_FALSE(r.Report.empty());
}

// The first read, for a.bin at offset 0, removes the whole stick folder; a.bin fails as removed
// while written and the next two fail with no such file, since the target is not made again. No
// report can be written, so Report is empty.
TEST(Job, AVanishedTargetIsNotRecreated) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder with an open file in it cannot be removed on Windows";
#endif
  auto dev = std::make_shared<FaultDevice>(fixtures::RandomBytes(MiB, 8));
  TempDir tmp;
  std::string target = tmp / "stick/out";
  dev->beforeRead = [&](int64_t off, size_t) {
    if (off == 0) fs::remove_all(tmp / "stick");  // the stick is pulled while a.bin is written
  };
  Job job;
  job.Dev = dev;
  job.Target = target;
  job.Keep = true;
  job.Files = {MakeFile("", "a.bin", {{0, 100}}, 100), MakeFile("Sub", "b.bin", {{100, 100}}, 100),
               MakeFile("", "c.bin", {{200, 100}}, 100)};
  RunOutcome out = job.Run({});
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->Recovered, 0);
  EXPECT_EQ(out.result->Failed, 3);
  EXPECT_EQ(out.result->Report, "");
  EXPECT_THAT(out.result->Problems, ::testing::ElementsAre(::testing::HasSubstr("was removed while it was being written"),
                                                        ::testing::HasSubstr("no such file or directory"),
                                                        ::testing::HasSubstr("no such file or directory")));
  EXPECT_FALSE(fs::exists(tmp / "stick"));
}

// The target lies under a regular file, so making it fails: Run returns an error and no Result,
// while Progress already counts the one file.
TEST(Job, ATargetThatCannotBeMadeEndsTheJobWithoutAResult) {
  TempDir tmp;
  fixtures::WriteFile(tmp / "file", {1});
  Job job;
  job.Target = tmp / "file/out";
  job.Files = {MakeFile("", "a.bin", {{0, 1}}, 1)};
  RunOutcome out = job.Run({});
  EXPECT_FALSE(out.result);
  EXPECT_EQ(out.err.text(), "the folder " + job.Target + " could not be created: mkdir " + job.Target +
                                ": not a directory");
  EXPECT_EQ(job.Progress().Files, 1);
}

}  // namespace
}  // namespace restore
