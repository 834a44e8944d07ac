// The commands on a real FAT16 image made by mkfs.vfat and mtools: the list
// equals the API's, recovery is byte for byte, the reports read back, and
// the exit code tells intact from damaged.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fixtures/fat_image.h"
#include "fixtures/faultfs.h"
#include "restore/api_fixture.h"

extern char** environ;

namespace cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Standard output only (Run adds standard error after the command, so the
// command is grouped to send its own standard error away first).
fixtures::RunResult Exe(const std::string& args) {
  return fixtures::Run("{ " + std::string(VM_RECOVERY_EXE) + " " + args + " 2>/dev/null; }");
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) v.push_back(nlohmann::json::parse(line));
  return v;
}

// Deleted files whose clusters were not reused, one live file, one system
// file, and a deleted file whose clusters a newer file took. Names with
// spaces get long-name entries, which keep their first letter when deleted.
class Commands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fixtures::FatImage::Available("FAT16")) return;
    img_ = new fixtures::FatImage("FAT16", 32 << 20);
    auto& img = *img_;
    img.Mkdir("Other");
    img.Write("Docs/Annual Report.txt", fixtures::RandomBytes(5000, 1), 1600000000);
    img.Write("Docs/Old/Beach Photo.jpg", fixtures::RandomBytes(300000, 2), 1500000000);
    img.Write("Keep Me.txt", fixtures::RandomBytes(2000, 3));
    img.Write("Windows/x.dll", fixtures::RandomBytes(4000, 4));
    img.Write("Gone File.bin", fixtures::RandomBytes(200000, 5));
    img.Write("Big One.mp4", fixtures::RandomBytes(10 << 20, 7));
    img.Write("Big Two.mp4", fixtures::RandomBytes(10 << 20, 8));
    // The only free clusters below the last file are Gone File.bin's: the new
    // file takes them.
    img.Remove("Gone File.bin");
    img.Write("Other/New File.bin", fixtures::RandomBytes(600000, 6));
    for (const char* p : {"Docs/Annual Report.txt", "Docs/Old/Beach Photo.jpg", "Windows/x.dll", "Big One.mp4", "Big Two.mp4"})
      img.Remove(p);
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
  // Two scans may number the files differently: compare them by path.
  auto key = [](nlohmann::json f) {
    std::string path = f["dir"].get<std::string>() + "\\" + f["name"].get<std::string>();
    f.erase("id");
    return std::pair{path, f};
  };
  for (const auto& [query, flags] : forms) {
    auto r = c.Get("/api/files?limit=1000&sort=name&dir=asc&" + query, {{"X-Token", api.core->Token()}});
    ASSERT_TRUE(r && r->status == 200);
    nlohmann::json page = nlohmann::json::parse(r->body);
    std::map<std::string, nlohmann::json> want;
    for (const auto& f : page["files"]) want.insert(key(f));

    fixtures::RunResult out = Exe("list " + img_->Path() + " --json " + flags);
    ASSERT_EQ(out.code, 0) << out.out;
    std::map<std::string, nlohmann::json> got;
    std::vector<int64_t> ids;
    std::vector<nlohmann::json> lines = JsonLines(out.out);
    for (const auto& f : lines) {
      ids.push_back(f["id"].get<int64_t>());
      got.insert(key(f));
    }
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << "the list keeps the scan's order";
    EXPECT_EQ(got, want) << flags;
    EXPECT_FALSE(want.empty()) << flags;

    fixtures::RunResult tsv = Exe("list " + img_->Path() + " " + flags);
    ASSERT_EQ(tsv.code, 0);
    std::istringstream in(tsv.out);
    std::string line;
    std::getline(in, line);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
      std::vector<std::string> cols;
      std::stringstream ls(line);
      for (std::string col; std::getline(ls, col, '\t');) cols.push_back(col);
      rows.push_back(cols);
    }
    ASSERT_EQ(rows.size(), want.size()) << tsv.out;
    // The same scan's list in both forms: the TSV is a later run, so compare
    // names by path again.
    std::set<std::string> tsvPaths;
    for (const auto& cols : rows) {
      ASSERT_GE(cols.size(), 3u);
      tsvPaths.insert(cols[2] + "\\" + cols[1]);
    }
    std::set<std::string> wantPaths;
    for (const auto& [p, f] : want) wantPaths.insert(p);
    EXPECT_EQ(tsvPaths, wantPaths) << flags;
  }
}

TEST_F(Commands, RecoveryIsByteForByteWithReportsThatReadBack) {
  std::string target = tmp_ / "out";
  fixtures::RunResult r = Exe("recover " + img_->Path() + " --to " + target + " --view deleted --good --size s");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Recovered: 2 file(s), 0 of them damaged. Failed: 0."));
  EXPECT_THAT(r.out, HasSubstr("Report: " + target + "/Velmarine Recovery report.xml"));
  EXPECT_EQ(fixtures::ReadFile(target + "/Annual Report.txt"), Made("Docs/Annual Report.txt").data);
  EXPECT_EQ(fixtures::ReadFile(target + "/Beach Photo.jpg"), Made("Docs/Old/Beach Photo.jpg").data);
  EXPECT_FALSE(fs::exists(target + "/x.dll")) << "system files stay out without --system";

  fixtures::RunResult lint = fixtures::Run("xmllint --noout " + fixtures::ShellQuote(target + "/Velmarine Recovery report.xml"));
  EXPECT_EQ(lint.code, 0) << lint.out;
  fixtures::RunResult check = fixtures::Run("python3 " VM_SOURCE_DIR "/tests/restore/check_reports.py " +
                                            fixtures::ShellQuote(target) + " " + fixtures::ShellQuote(img_->Path()));
  ASSERT_EQ(check.code, 0) << check.out;
  nlohmann::json sum = nlohmann::json::parse(check.out);
  EXPECT_EQ(sum["runs_checked"], 2) << "both files' byte runs hash to their copies";
  nlohmann::json row;
  for (const auto& r : sum["csv"])
    if (r["name"] == "Annual Report.txt") row = r;
  EXPECT_EQ(row["folder"], "Docs") << sum.dump();
  EXPECT_EQ(row["modified"], "2020-09-13T12:26:40Z");
  EXPECT_EQ(row["source"], "deleted");
  EXPECT_EQ(row["saved_as"], "Annual Report.txt");

  // Folders kept below the drive's name.
  std::string kept = tmp_ / "kept";
  r = Exe("recover " + img_->Path() + " --to " + kept + " --keep-folders --search 'beach photo'");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(fixtures::ReadFile(kept + "/volume.img/Docs/Old/Beach Photo.jpg"), Made("Docs/Old/Beach Photo.jpg").data);
}

TEST_F(Commands, ADamagedFileEndsWithOne) {
  std::string target = tmp_ / "out";
  fixtures::RunResult r = Exe("recover " + img_->Path() + " --to " + target + " --search gone");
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
  EXPECT_EQ(fixtures::ReadFile(tmp_ / "rel/Annual Report.txt"), Made("Docs/Annual Report.txt").data);
}

// Standard error tells what the scan read and how many files the filter
// left out as system files (the deleted Windows\x.dll); the exit codes stay.
TEST_F(Commands, StandardErrorTellsWhatWasScannedAndWhatWasLeftOut) {
  auto stderrOf = [](const std::string& args) {
    return fixtures::Run("{ " + std::string(VM_RECOVERY_EXE) + " " + args + " 2>&1 >/dev/null; }");
  };
  fixtures::RunResult list = stderrOf("list " + img_->Path());
  EXPECT_EQ(list.code, 0) << list.out;
  EXPECT_THAT(list.out, HasSubstr("Scanned the volume: start 0, size " + std::to_string(fs::file_size(img_->Path())) +
                                  " bytes, FAT16.\n"));
  EXPECT_THAT(list.out, HasSubstr("1 system file(s) left out; --system includes them.\n"));
  fixtures::RunResult all = stderrOf("list " + img_->Path() + " --system");
  EXPECT_EQ(all.code, 0);
  EXPECT_THAT(all.out, Not(HasSubstr("left out")));

  // Nothing but the system file passes: recover says why nothing came back.
  fixtures::RunResult r = fixtures::Run(std::string(VM_RECOVERY_EXE) + " recover " + img_->Path() + " --to " +
                                        (tmp_ / "out") + " --search .dll 2>&1");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("No found file passes the filters: nothing was recovered."));
  EXPECT_THAT(r.out, HasSubstr("1 system file(s) left out; --system includes them."));
}

// The program started in the background with its output in a file.
class Background {
 public:
  Background(std::vector<std::string> args, const std::string& out) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // As a program started in the foreground: SIGINT and SIGTERM at their
    // defaults (a shell without job control ignores SIGINT in what it
    // starts in the background, and the program keeps that).
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    sigset_t def, none;
    sigemptyset(&def);
    sigaddset(&def, SIGINT);
    sigaddset(&def, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&at, &def);
    posix_spawnattr_setsigmask(&at, &none);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, &at, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code after the signal, or -1 when it did not end within 30 s.
  int Stop(int sig) {
    kill(pid_, sig);
    for (int i = 0; i < 3000; i++) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // Still running (a look that does not reap it).
  bool running() const {
    siginfo_t si{};
    return pid_ > 0 && waitid(P_PID, id_t(pid_), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == 0;
  }

 private:
  pid_t pid_ = -1;
};

// Every read of the image answers slowly, so Ctrl-C comes while the second
// of two large files is being copied.
TEST_F(Commands, CtrlCStopsTheRecoveryAndKeepsWhatWasDone) {
  fixtures::FaultFs slow(img_->Path(), {}, {{0, 1ull << 40, 25}});
  if (!slow.ok()) GTEST_SKIP() << slow.why();
  std::string target = tmp_ / "out";
  std::string out = tmp_ / "stdout.txt";
  Background run({VM_RECOVERY_EXE, "recover", slow.Path(), "--to", target, "--view", "deleted", "--size", "m"},
                 out);
  std::string csv = target + "/Velmarine Recovery report.csv";
  // Waits for the first finished file: its record in the CSV report.
  bool oneDone = false;
  for (int i = 0; i < 6000 && !oneDone && run.running(); i++) {
    std::vector<uint8_t> b = fixtures::ReadFile(csv);
    oneDone = std::count(b.begin(), b.end(), '\n') >= 2;
    if (!oneDone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(oneDone);
  EXPECT_EQ(run.Stop(SIGINT), 130);
  std::vector<uint8_t> said = fixtures::ReadFile(out);
  EXPECT_THAT(std::string(said.begin(), said.end()), HasSubstr("The recovery was stopped before the end."));

  fixtures::RunResult check = fixtures::Run("python3 " VM_SOURCE_DIR "/tests/restore/check_reports.py " +
                                            fixtures::ShellQuote(target) + " " + fixtures::ShellQuote(img_->Path()));
  ASSERT_EQ(check.code, 0) << check.out;
  nlohmann::json sum = nlohmann::json::parse(check.out);
  ASSERT_EQ(sum["files"].size(), 1u);
  EXPECT_EQ(sum["runs_checked"], 1);
  // Only the finished file is there besides the reports: the one cut short was removed.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(target)) names.push_back(e.path().filename().string());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre(sum["csv"][0]["saved_as"].get<std::string>(),
                                            "Velmarine Recovery report.csv", "Velmarine Recovery report.txt",
                                            "Velmarine Recovery report.xml"));
}

}  // namespace
}  // namespace cli
