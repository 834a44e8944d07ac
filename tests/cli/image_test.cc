// The commands on a real FAT16 image made by mkfs.vfat and mtools: the list
// equals the API's, recovery is byte for byte, the reports read back, and
// the exit code tells intact from damaged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fixtures/fat_image.h"
#include "restore/api_fixture.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fixtures::RunResult Exe(const std::string& args) {
  return fixtures::Run(std::string(VM_RECOVERY_EXE) + " " + args + " 2>/dev/null");
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) v.push_back(nlohmann::json::parse(line));
  return v;
}

// Deleted files whose clusters were not reused, one live file, one system
// file, and a deleted file whose clusters a newer file took.
class Commands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fixtures::FatImage::Available("FAT16")) return;
    img_ = new fixtures::FatImage("FAT16", 32 << 20);
    auto& img = *img_;
    img.Mkdir("Other");
    img.Write("Docs/report.txt", fixtures::RandomBytes(5000, 1), 1600000000);
    img.Write("Docs/Old/photo.jpg", fixtures::RandomBytes(300000, 2), 1500000000);
    img.Write("keep.txt", fixtures::RandomBytes(2000, 3));
    img.Write("Windows/x.dll", fixtures::RandomBytes(4000, 4));
    img.Write("gone.bin", fixtures::RandomBytes(200000, 5));
    img.Remove("Docs/report.txt");
    img.Remove("Docs/Old/photo.jpg");
    img.Remove("Windows/x.dll");
    img.Remove("gone.bin");
    img.Write("Other/new.bin", fixtures::RandomBytes(600000, 6));
  }
  static void TearDownTestSuite() {
    delete img_;
    img_ = nullptr;
  }
  void SetUp() override {
    if (!img_) GTEST_SKIP() << "mkfs.vfat or mtools missing";
    ASSERT_TRUE(img_->ok()) << img_->Error();
  }
  // The record the fixture kept of a file.
  static const fixtures::FatRecord& Made(const std::string& path) {
    for (const auto& r : img_->Files())
      if (r.path == path) return r;
    throw std::runtime_error("not made: " + path);
  }

  static fixtures::FatImage* img_;
  fixtures::TempDir tmp_;
};
fixtures::FatImage* Commands::img_ = nullptr;

TEST_F(Commands, TheListIsTheApisList) {
  restore::testing::ApiServer api({img_->Path()});
  api.scanFirst();
  httplib::Client c("127.0.0.1", api.srv->Port());
  // The API's list, in every filter form that the flags map to.
  const std::pair<std::string, std::string> forms[] = {
      {"", ""},
      {"view=deleted&q=REP", "--view deleted --search REP"},
      {"system=1&folder=Docs%5COld", "--system --folder Docs/Old"},
      {"system=1&view=photo&good=1&size=s", "--system --view photo --good --size s"},
  };
  for (const auto& [query, flags] : forms) {
    auto r = c.Get("/api/files?limit=1000&sort=name&dir=asc&" + query, {{"X-Token", api.core->Token()}});
    ASSERT_TRUE(r && r->status == 200);
    std::map<int64_t, nlohmann::json> want;
    for (auto& f : nlohmann::json::parse(r->body)["files"]) want[f["id"].get<int64_t>()] = f;

    fixtures::RunResult out = Exe("list " + img_->Path() + " --json " + flags);
    ASSERT_EQ(out.code, 0) << out.out;
    std::map<int64_t, nlohmann::json> got;
    int64_t last = -1;
    for (auto& f : JsonLines(out.out)) {
      int64_t id = f["id"].get<int64_t>();
      EXPECT_GT(id, last) << "the list keeps the scan's order";
      last = id;
      got[id] = f;
    }
    EXPECT_EQ(got, want) << flags;
    EXPECT_FALSE(want.empty()) << flags;

    fixtures::RunResult tsv = Exe("list " + img_->Path() + " " + flags);
    ASSERT_EQ(tsv.code, 0);
    std::istringstream in(tsv.out);
    std::string line;
    std::getline(in, line);
    size_t rows = 0;
    auto it = got.begin();
    while (std::getline(in, line) && it != got.end()) {
      std::vector<std::string> cols;
      std::stringstream ls(line);
      for (std::string col; std::getline(ls, col, '\t');) cols.push_back(col);
      EXPECT_EQ(cols.at(0), std::to_string(it->first));
      EXPECT_EQ(cols.at(1), it->second["name"]);
      EXPECT_EQ(cols.at(2), it->second["dir"]);
      ++it;
      rows++;
    }
    EXPECT_EQ(rows, got.size()) << tsv.out;
  }
}

TEST_F(Commands, RecoveryIsByteForByteWithReportsThatReadBack) {
  std::string target = tmp_ / "out";
  fixtures::RunResult r = Exe("recover " + img_->Path() + " --to " + target + " --view deleted --good");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Recovered: 2 file(s), 0 of them damaged. Failed: 0."));
  EXPECT_THAT(r.out, HasSubstr("Report: " + target + "/Velmarine Recovery report.xml"));
  EXPECT_EQ(fixtures::ReadFile(target + "/report.txt"), Made("Docs/report.txt").data);
  EXPECT_EQ(fixtures::ReadFile(target + "/photo.jpg"), Made("Docs/Old/photo.jpg").data);
  EXPECT_FALSE(fs::exists(target + "/x.dll")) << "system files stay out without --system";

  fixtures::RunResult lint = fixtures::Run("xmllint --noout " + fixtures::ShellQuote(target + "/Velmarine Recovery report.xml"));
  EXPECT_EQ(lint.code, 0) << lint.out;
  fixtures::RunResult check = fixtures::Run("python3 " VM_SOURCE_DIR "/tests/restore/check_reports.py " +
                                            fixtures::ShellQuote(target) + " " + fixtures::ShellQuote(img_->Path()));
  ASSERT_EQ(check.code, 0) << check.out;
  nlohmann::json sum = nlohmann::json::parse(check.out);
  EXPECT_EQ(sum["runs_checked"], 2) << "both files' byte runs hash to their copies";
  EXPECT_EQ(sum["csv"][0]["folder"], "Docs");
  EXPECT_EQ(sum["csv"][0]["modified"], "2020-09-13T12:26:40Z");
  EXPECT_EQ(sum["csv"][0]["source"], "deleted");

  // Folders kept below the drive's name.
  std::string kept = tmp_ / "kept";
  r = Exe("recover " + img_->Path() + " --to " + kept + " --keep-folders --search photo");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(fixtures::ReadFile(kept + "/volume.img/Docs/Old/photo.jpg"), Made("Docs/Old/photo.jpg").data);
}

TEST_F(Commands, ADamagedFileEndsWithOne) {
  std::string target = tmp_ / "out";
  fixtures::RunResult r = Exe("recover " + img_->Path() + " --to " + target + " --search gone.bin");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Recovered: 1 file(s), 1 of them damaged."));
  fixtures::RunResult check = fixtures::Run("python3 " VM_SOURCE_DIR "/tests/restore/check_reports.py " +
                                            fixtures::ShellQuote(target) + " " + fixtures::ShellQuote(img_->Path()));
  ASSERT_EQ(check.code, 0) << check.out;
  EXPECT_EQ(nlohmann::json::parse(check.out)["files"][0]["status"], "damaged");

  // A relative target is taken from the working folder.
  fixtures::RunResult rel = fixtures::Run("cd " + fixtures::ShellQuote(tmp_.path().string()) + " && " +
                                          VM_RECOVERY_EXE + " recover " + img_->Path() + " --to rel --search report");
  EXPECT_EQ(rel.code, 0) << rel.out;
  EXPECT_EQ(fixtures::ReadFile(tmp_ / "rel/report.txt"), Made("Docs/report.txt").data);
}

}  // namespace
}  // namespace cli
