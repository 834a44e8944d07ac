// The DFXML and CSV reports of a recovery job: read back by xmllint and by
// Python's own XML and CSV parsers, byte runs checked against the source.
#include "restore/reports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "fixtures/fat_image.h"
#include "restore/fault_device.h"
#include "restore/job.h"

namespace restore {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;
using testing::FaultDevice;

// 1 << 20 fits int64_t, but 12 * MiB and similar products are computed in int64_t only because MiB
// itself has that type.
constexpr int64_t MiB = 1 << 20;

// Every made file is a deleted one; chance is given by name and defaults to good.
found::FilePtr MakeFile(std::string dir, std::string name, std::vector<found::Extent> extents, int64_t size,
                        std::string chance = "good") {
  auto f = std::make_shared<found::File>();
  f->Dir = std::move(dir);
  f->Name = std::move(name);
  f->Extents = std::move(extents);
  f->Size = size;
  f->Chance = *found::ChanceNamed(chance);
  f->Source = found::Source::Deleted;
  return f;
}

bool HaveChecker() { return fixtures::HaveTool("xmllint") && fixtures::HaveTool("python3"); }

fixtures::RunResult WellFormed(const std::string& path) {
  return fixtures::Run("xmllint --noout " + fixtures::ShellQuote(path));
}

// The summary of check_reports.py, or a failure with its output.
nlohmann::json Check(const std::string& target, const std::string& image) {
  fixtures::RunResult r = fixtures::Run("python3 " VM_SOURCE_DIR "/tests/restore/check_reports.py " +
                                        fixtures::ShellQuote(target) + " " + fixtures::ShellQuote(image));
  EXPECT_EQ(r.code, 0) << r.out;
  if (r.code != 0) return nlohmann::json::object();
  return nlohmann::json::parse(r.out);
}

TEST(ByteRuns, FollowTheContentReaderCutToTheSize) {
  // Each wanted run is kind, offset in the file, offset on the device, and length; zero runs have
  // device offset 0.
  struct Case {
    const char* what;
    std::vector<found::Extent> extents;
    int64_t size;
    std::vector<std::tuple<ByteRun::Kind, int64_t, int64_t, int64_t>> want;  // kind, file, device, len
  };
  // The case of holes in a row: two 50-byte holes after 100 device bytes merge into one 100-byte
  // zero run at file offset 100, and the 10 bytes at device offset 900 follow at file offset 200,
  // which sums to the size of 210.
  const Case cases[] = {
      {"extents past the size are cut", {{4096, 8192}}, 5000, {{ByteRun::Device, 0, 4096, 5000}}},
      {"holes in a row are one run of zeros",
       {{0, 100}, {-1, 50}, {-1, 50}, {900, 10}},
       210,
       {{ByteRun::Device, 0, 0, 100}, {ByteRun::Zeros, 100, 0, 100}, {ByteRun::Device, 200, 900, 10}}},
      {"extents shorter than the size end in zeros",
       {{512, 100}},
       300,
       {{ByteRun::Device, 0, 512, 100}, {ByteRun::Zeros, 100, 0, 200}}},
      {"an empty file has no runs", {{512, 100}}, 0, {}},
      {"empty extents are skipped", {{0, 0}, {7, 3}}, 3, {{ByteRun::Device, 0, 7, 3}}},
  };
  for (const Case& c : cases) {
    found::File f;
    f.Extents = c.extents;
    f.Size = c.size;
    std::vector<std::tuple<ByteRun::Kind, int64_t, int64_t, int64_t>> got;
    for (const ByteRun& r : ByteRuns(f)) got.emplace_back(r.kind, r.fileOff, r.devOff, r.len);
    EXPECT_EQ(got, c.want) << c.what;
  }
  // A resident file gives one run of resident data even though it also has extents, so the extents
  // are ignored for it.
  found::File resident;
  resident.Resident = std::make_shared<const std::vector<uint8_t>>(90, 1);
  resident.Size = 90;
  resident.Extents = {{4096, 4096}};
  ASSERT_EQ(ByteRuns(resident).size(), 1u);
  EXPECT_EQ(ByteRuns(resident)[0].kind, ByteRun::Resident);
}

// Names from damaged disks may hold anything: the reports must stay valid
// documents and give the name back as it was.
TEST(Reports, AnEmptyNameKeepsItsColumn) {
  found::File f;
  f.Size = 3;
  std::string rec = CsvRecord({f, "failed", "", "unreadable", 0, ""});
  // 13 commas means 14 columns; the record starts ",,3," because the empty name and the empty
  // folder still take their columns before the size.
  EXPECT_EQ(std::count(rec.begin(), rec.end(), ','), 13) << rec;
  EXPECT_EQ(rec.substr(0, 4), ",,3,") << rec;
}

TEST(Reports, EveryFileIsDescribedAndReadBack) {
  if (!HaveChecker()) GTEST_SKIP() << "xmllint or python3 missing";
  std::vector<uint8_t> data = fixtures::RandomBytes(12 * MiB, 11);
  auto dev = std::make_shared<FaultDevice>(data);
  // Marks the 512-byte sector at 6 MiB + 2048 as unreadable; it lies inside bad.bin's 8192 bytes
  // at 6 MiB, so that file is recovered with 512 zeroed bytes and counts as damaged.
  dev->bad.insert((6 * MiB + 2048) / 512);
  TempDir tmp;
  std::string image = tmp / "image.bin";
  fixtures::WriteFile(image, data);

  const std::string odd = "a,\"b\" & <c>\x01.txt";
  auto plain = MakeFile("Docs\\Old", "plain.txt", {{4096, 10000}}, 10000);
  // Its runs are 5000 device bytes, 3000 bytes of hole, then 4 MiB from offset 100, which sum to
  // the size of 8000 + 4 MiB.
  auto frag = MakeFile("", "frag.bin", {{8 * MiB, 5000}, {-1, 3000}, {100, 4 * MiB}}, 8000 + 4 * MiB);
  auto oddFile = MakeFile("We;ird\xff", odd, {{2 * MiB, 777}}, 777);
  auto resident = MakeFile("", "tiny.txt", {}, 5);
  std::const_pointer_cast<found::File>(resident)->Resident = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  std::const_pointer_cast<found::File>(plain)->Modified = base::Time::FromUnix(1600000000, 250000000);
  auto bad = MakeFile("", "bad.bin", {{6 * MiB, 8192}}, 8192);
  auto packed = MakeFile("", "packed.doc", {{0, 100}}, 100);
  std::const_pointer_cast<found::File>(packed)->Damaged = true;

  Job job;
  job.Dev = dev;
  job.Target = tmp / "out";
  job.Source = image;
  job.Version = "1.0.3";
  job.Files = {plain, frag, oddFile, resident, bad, packed};
  // While the third file is read, the reports already hold the first two
  // and are whole documents.
  std::string midway;
  // The offset 2 MiB is where the third file, oddFile, starts, so the check runs while only plain
  // and frag have been written, and only on the first such read.
  dev->beforeRead = [&](int64_t off, size_t) {
    if (off == 2 * MiB && midway.empty()) {
      fixtures::RunResult r = WellFormed(job.Target + "/" + kXmlReportName);
      midway = r.code == 0 ? "well-formed" : r.out;
      nlohmann::json sum = Check(job.Target, image);
      if (sum.contains("files")) midway += " " + std::to_string(sum["files"].size());
    }
  };
  RunOutcome out = job.Run({});
  ASSERT_FALSE(out.err) << out.err.text();
  EXPECT_EQ(midway, "well-formed 2");
  EXPECT_EQ(out.result->ReportXml, job.Target + "/" + kXmlReportName);
  EXPECT_EQ(out.result->ReportCsv, job.Target + "/" + kCsvReportName);
  nlohmann::json j = *out.result;
  EXPECT_EQ(j["reportXml"], out.result->ReportXml);

  fixtures::RunResult lint = WellFormed(out.result->ReportXml);
  ASSERT_EQ(lint.code, 0) << lint.out;
  nlohmann::json sum = Check(job.Target, image);
  ASSERT_TRUE(sum.contains("files"));
  const nlohmann::json& files = sum["files"];
  ASSERT_EQ(files.size(), 6u) << sum.dump();
  // plain, frag and the odd name are whole and their runs hash right.
  EXPECT_EQ(sum["runs_checked"], 3);
  EXPECT_EQ(files[0]["name"], "Docs/Old/plain.txt");
  EXPECT_EQ(sum["csv"][0]["folder"], "Docs\\Old");
  // The 250000000 ns part of the modified time shows as ".25" seconds in the UTC stamp.
  EXPECT_EQ(sum["csv"][0]["modified"], "2020-09-13T12:26:40.25Z");
  EXPECT_EQ(sum["csv"][0]["byte_runs"], "4096+10000");
  EXPECT_EQ(sum["csv"][1]["byte_runs"], std::to_string(8 * MiB) + "+5000 zeros+3000 100+" + std::to_string(4 * MiB));
  EXPECT_EQ(sum["csv"][2]["name"], odd);
  // The byte 0xff in the folder is not valid UTF-8 and comes out of the CSV as U+FFFD.
  EXPECT_EQ(sum["csv"][2]["folder"], "We;ird\xEF\xBF\xBD");
  EXPECT_EQ(sum["csv"][3]["byte_runs"], "resident+5");
  EXPECT_EQ(files[4]["status"], "damaged");
  EXPECT_EQ(files[4]["zeroed"], 512);
  EXPECT_THAT(sum["csv"][4]["remark"].get<std::string>(), ::testing::HasSubstr("512 bytes could not be read"));
  EXPECT_EQ(files[5]["status"], "failed");
  EXPECT_EQ(files[5]["sha256"], "");
  // The file marked Damaged before the job fails with the damaged error as its remark and no hash.
  EXPECT_EQ(sum["csv"][5]["remark"], found::ErrDamaged().text());
  // The SHA-256 of an intact file is that of its bytes on the source.
  EXPECT_EQ(files[3]["sha256"], "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
}

// Every name comes back from both reports exactly as it was found, and
// saved_as names the file that is on the disk: control characters, DEL,
// U+FFFF, a backslash inside a name, quotes and "]]>".
TEST(Reports, NamesComeBackExactlyFromBothReports) {
  if (!HaveChecker()) GTEST_SKIP() << "xmllint or python3 missing";
  std::vector<uint8_t> data = fixtures::RandomBytes(64 * 1024, 3);
  auto dev = std::make_shared<vol::MemDevice>(data);
  TempDir tmp;
  std::string image = tmp / "image.bin";
  fixtures::WriteFile(image, data);
  std::vector<std::pair<std::string, std::string>> names;  // folder, name
  // Control characters 1 to 0x1f give 31 names at indices 0 to 30, so the DEL name is at index 31
  // and the U+FFFF name at index 32, which the checks below rely on.
  for (int c = 1; c < 0x20; c++) names.push_back({"", "c" + std::string(1, char(c)) + ".txt"});
  names.push_back({"", "del\x7F" "char.txt"});
  names.push_back({"", "ffff\uFFFF.txt"});
  names.push_back({"Docs\\Old", "back\\slash.txt"});
  names.push_back({"", "q\"uo'te\".txt"});
  names.push_back({"", "cdata]]>&amp;.txt"});
  names.push_back({"", "both\r\n.txt"});
  Job job;
  job.Dev = dev;
  job.Target = tmp / "out";
  for (size_t i = 0; i < names.size(); i++)
    job.Files.push_back(MakeFile(names[i].first, names[i].second, {{int64_t(i) * 100, 60}}, 60));
  RunOutcome out = job.Run({});
  ASSERT_FALSE(out.err) << out.err.text();
  ASSERT_EQ(out.result->Recovered, int(names.size()));
  fixtures::RunResult lint = WellFormed(out.result->ReportXml);
  ASSERT_EQ(lint.code, 0) << lint.out;
  nlohmann::json sum = Check(job.Target, image);  // also opens each saved_as
  ASSERT_EQ(sum["files"].size(), names.size()) << sum.dump();
  for (size_t i = 0; i < names.size(); i++) {
    const auto& [dir, name] = names[i];
    SCOPED_TRACE(nlohmann::json(name).dump());
    std::string slashed = dir;
    // DFXML names use forward slashes between folders, while the CSV keeps the folder with
    // backslashes; only folder separators change, and a backslash inside a name stays as it is.
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    EXPECT_EQ(sum["files"][i]["name"], slashed.empty() ? name : slashed + "/" + name);
    EXPECT_EQ(sum["csv"][i]["name"], name);
    EXPECT_EQ(sum["csv"][i]["folder"], dir);
  }
  // What the disk holds under the names the reports give.
  EXPECT_EQ(sum["csv"][31]["saved_as"], "del\x7F" "char.txt");
  EXPECT_EQ(sum["csv"][32]["saved_as"], "ffff\uFFFF.txt");
  EXPECT_TRUE(fs::exists(job.Target + "/del\x7F" "char.txt"));
}

TEST(Reports, AStoppedJobLeavesWholeReportsOfWhatWasDone) {
  if (!HaveChecker()) GTEST_SKIP() << "xmllint or python3 missing";
  std::vector<uint8_t> data = fixtures::RandomBytes(16 * MiB, 5);
  auto dev = std::make_shared<FaultDevice>(data);
  std::stop_source stop;
  // Every read at or past 8 MiB requests the stop; big.bin starts at 4 MiB, so it is stopped
  // partway and only first.txt ends up in the reports.
  dev->beforeRead = [&](int64_t off, size_t) {
    if (off >= 8 * MiB) stop.request_stop();
  };
  TempDir tmp;
  std::string image = tmp / "image.bin";
  fixtures::WriteFile(image, data);
  Job job;
  job.Dev = dev;
  job.Target = tmp / "out";
  job.Files = {MakeFile("", "first.txt", {{0, 1000}}, 1000), MakeFile("", "big.bin", {{4 * MiB, 12 * MiB}}, 12 * MiB)};
  RunOutcome out = job.Run(stop.get_token());
  ASSERT_TRUE(base::IsCancelled(out.err));
  fixtures::RunResult lint = WellFormed(out.result->ReportXml);
  EXPECT_EQ(lint.code, 0) << lint.out;
  nlohmann::json sum = Check(job.Target, image);
  ASSERT_TRUE(sum.contains("files"));
  ASSERT_EQ(sum["files"].size(), 1u);
  EXPECT_EQ(sum["files"][0]["name"], "first.txt");
}

TEST(Reports, ARecoveredFileNeverTakesAReportsName) {
  auto dev = std::make_shared<vol::MemDevice>(fixtures::RandomBytes(4096, 2));
  TempDir tmp;
  Job job;
  job.Dev = dev;
  job.Target = tmp / "out";
  // Two deleted files carry the exact names of the XML and CSV reports; the reports keep their
  // names, and each recovered file is saved with " (2)" added before the extension.
  job.Files = {MakeFile("", kXmlReportName, {{0, 10}}, 10), MakeFile("", kCsvReportName, {{10, 10}}, 10)};
  RunOutcome out = job.Run({});
  ASSERT_TRUE(out.result);
  EXPECT_EQ(fixtures::ReadFile(job.Target + "/Velmarine Recovery report (2).xml").size(), 10u);
  EXPECT_EQ(fixtures::ReadFile(job.Target + "/Velmarine Recovery report (2).csv").size(), 10u);
}

}  // namespace
}  // namespace restore
