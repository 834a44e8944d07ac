// Recovery over the real API: real NTFS and FAT32 images made by the Linux
// tools (recover_prepare.cc), scanned by the scan engine, files recovered
// into real folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "fixtures/file_time.h"
#include "fixtures/paths.h"
#include "fixtures/prepared.h"
#include "preview/preview.h"
#include "recover_scene.h"
#include "restore/api_fixture.h"
#include "restore/job.h"
#include "restore/reports.h"
#include "scan/scan.h"

namespace restore {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ApiServer;
using namespace restore_real;

// The whole file in one read (the image is tens of MiB).
std::vector<uint8_t> Whole(const std::string& path) {
  // Opening at the end makes tellg return the file size, so the buffer is sized once; the seek
  // back to 0 is needed before reading, or the read would start past the last byte.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> b(size_t(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
  return b;
}

std::string Text(const std::string& path) {
  std::vector<uint8_t> b = fixtures::ReadFile(path);
  return {b.begin(), b.end()};
}

// One NTFS image for the whole suite: live and deleted files whose
// clusters were not reused, with names that need cleaning.
class RecoverApi : public ::testing::Test {
 protected:
  // Runs once per suite, so every test in it shares the same prepared NTFS image and the same
  // record of what was written and deleted.
  static void SetUpTestSuite() { set_ = &fixtures::Prepared(kNtfsSet); }
  void SetUp() override {
    // A set that could not be prepared because its tools are absent carries a skip message; a set
    // whose build failed carries an error instead, which the next line turns into a failure.
    if (!set_->skip.empty()) GTEST_SKIP() << set_->skip;
    ASSERT_EQ(set_->error, "");
    // Each test gets a new server over the shared image, scanned before the test body runs, so ids
    // and scan state never leak between tests.
    api_ = std::make_unique<ApiServer>(std::vector<std::string>{set_->file(kNtfsImage)});
    api_->scanFirst();
  }

  std::shared_ptr<scan::Scan> scanned() { return api_->core->curScan(); }
  // The ids of every deleted file rated "good", in list order.
  std::vector<int64_t> goodDeleted() {
    std::vector<int64_t> ids;
    // Only deleted files rated good are taken; live files such as kept.txt are left out, so the
    // list matches the files the image builder deleted.
    for (const found::File& f : scanned()->Files().list)
      if (f.Source == found::Source::Deleted && f.Chance == found::Chance::Good) ids.push_back(f.ID);
    return ids;
  }
  // Gives -1 when no scanned file has that backslashed volume path; a test then sends an id the
  // server does not know.
  int64_t idOf(const std::string& path) {
    for (const found::File& f : scanned()->Files().list)
      if (f.Path() == path) return f.ID;
    return -1;
  }
  // Each refusal these tests provoke must come back as status 400 with an "error" object; with no
  // response at all, an empty value is returned so the caller's checks fail instead of crashing.
  nlohmann::json error(const httplib::Result& r) {
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 400) << r->body;
    return nlohmann::json::parse(r->body)["error"];
  }

  // Static so the one-time suite setup can fill it; it is only read afterwards.
  static inline const fixtures::PreparedSet* set_ = nullptr;
  std::unique_ptr<ApiServer> api_;
  fixtures::TempDir tmp_;
};

// Reads the "OK" lines of a report: volume path -> path relative to the target.
std::map<std::string, std::string> OkLines(const std::string& report) {
  // Lines end in CRLF, and text after the last CRLF is not read. Each OK line is the 11-character
  // "OK" field padded with spaces, then the volume path, " -> ", and the path under the target. A
  // line starting "OK         docs\a.jpg -> ntfs.img/docs/a.jpg" maps "docs\a.jpg" to
  // "ntfs.img/docs/a.jpg".
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find("\r\n", start);
    if (end == std::string::npos) break;
    std::string line = report.substr(start, end - start);
    start = end + 2;
    if (!line.starts_with("OK         ")) continue;
    size_t arrow = line.find(" -> ");
    out[line.substr(11, arrow - 11)] = line.substr(arrow + 4);
  }
  return out;
}

// Recovers the files over the API into target and checks that every one of
// them is listed as recovered and holds exactly the bytes that were written
// and deleted. Answers the report's volume path -> relative path.
std::map<std::string, std::string> RecoverAndCompare(
    ApiServer& api, const std::vector<int64_t>& ids,
    const std::map<std::string, std::vector<uint8_t>>& deleted, const std::string& target, bool keep) {
  // The job runs in the background; waitJobEnd blocks until it leaves the running state, and its
  // final job object is what the checks below read.
  auto r = api.post("/api/recover", {{"ids", ids}, {"target", target}, {"keep", keep}});
  EXPECT_EQ(r->status, 200) << r->body;
  nlohmann::json job = api.waitJobEnd();
  EXPECT_EQ(job["state"], "done") << job.dump();
  EXPECT_EQ(job["target"], target);
  // done counts the requested ids, while recovered is compared with the deleted map, so the two
  // only agree when every id is one of the deleted files.
  EXPECT_EQ(job["progress"]["done"], ids.size());
  EXPECT_EQ(job["progress"]["bytesDone"], job["progress"]["bytes"]);
  const nlohmann::json& res = job["result"];
  EXPECT_EQ(res["recovered"], deleted.size());
  EXPECT_EQ(res["failed"], 0);
  EXPECT_EQ(res["damaged"], 0);
  EXPECT_FALSE(res.contains("problems"));
  EXPECT_FALSE(job.contains("error"));
  EXPECT_EQ(res["report"], fixtures::InFolder(target, kReportName));

  // The report's OK lines are the link between volume paths and the names on disk; every one must
  // be a deleted file, and its bytes must match what the builder wrote.
  std::map<std::string, std::string> ok = OkLines(Text(target + "/" + kReportName));
  EXPECT_EQ(ok.size(), deleted.size());
  for (const auto& [path, rel] : ok) {
    auto want = deleted.find(path);
    if (want == deleted.end()) {
      ADD_FAILURE() << "recovered a file that was not deleted: " << path;
      continue;
    }
    EXPECT_EQ(fixtures::ReadFile(target + "/" + rel), want->second) << path << " -> " << rel;
  }
  return ok;
}

TEST_F(RecoverApi, RecoversEveryDeletedFileByteForByte) {
  // The image is read whole before and after, so the last check of the test proves recovery never
  // writes to the volume it reads from.
  std::vector<uint8_t> imageBefore = Whole(set_->file(kNtfsImage));
  std::vector<int64_t> ids = goodDeleted();
  std::map<std::string, std::vector<uint8_t>> deleted;
  for (const auto& [path, e] : set_->entries)
    if (e.deleted && !e.dir) deleted[path] = e.data;
  std::set<std::string> picked, want;
  for (int64_t id : ids) picked.insert(scanned()->File(id)->Path());
  for (const auto& [path, data] : deleted) want.insert(path);
  // Checks that the scan rated exactly the deleted files good before any recovery starts, so a
  // count mismatch later points at recovery and not at the scan.
  ASSERT_EQ(picked, want);

  // Both layouts run against the same server: flat puts every file directly in the target, keep
  // rebuilds the folders below a folder named after the image.
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keep" : "flat");
    std::string target = tmp_ / (keep ? "kept" : "flat");
    std::map<std::string, std::string> ok = RecoverAndCompare(*api_, ids, deleted, target, keep);
    if (keep) {
      EXPECT_EQ(ok["photos\\2024\\a.jpg"], "ntfs.img/photos/2024/a.jpg");
      EXPECT_EQ(ok["docs\\a.jpg"], "ntfs.img/docs/a.jpg");
      EXPECT_EQ(ok["CON.txt"], "ntfs.img/_CON.txt");
    } else {
      // In flat mode the two a.jpg files collide, and one gets " (2)" added before the extension.
      // Which one is not fixed, so a std::set is compared, whose sorted order puts "a (2).jpg"
      // first.
      EXPECT_THAT((std::set<std::string>{ok["photos\\2024\\a.jpg"], ok["docs\\a.jpg"]}),
                  ::testing::ElementsAre("a (2).jpg", "a.jpg"));
      // CON is a reserved device name and "?" is not allowed in names, so both names are cleaned
      // with an underscore.
      EXPECT_EQ(ok["CON.txt"], "_CON.txt");
      EXPECT_EQ(ok["what?.txt"], "what_.txt");
    }

    for (const auto& [what, name] : {std::pair{"report", kReportName}, std::pair{"xml", kXmlReportName},
                                     std::pair{"csv", kCsvReportName}}) {
      // Each openresult call must hand the matching report file of this job to the platform's
      // opener, which the fake records.
      ASSERT_EQ(api_->post("/api/openresult", {{"what", what}})->status, 200);
      EXPECT_EQ(api_->pf->Opened().back(), fixtures::InFolder(target, name));
    }
    // Clears the finished job so the second pass starts with no job in the state.
    ASSERT_EQ(api_->post("/api/recover/dismiss")->status, 200);
    EXPECT_FALSE(api_->state().contains("job"));
  }
  EXPECT_EQ(Whole(set_->file(kNtfsImage)), imageBefore);
}

// The same on a FAT32 volume made by mkfs.vfat and changed with mtools.
TEST(RecoverFat, RecoversEveryDeletedFileByteForByte) {
  // A FAT32 volume from mtools has no deleted-file tree like the NTFS one, so it is checked
  // separately with its own files and names holding spaces.
  const fixtures::PreparedSet& set = fixtures::Prepared(kFatSet);
  if (!set.skip.empty()) GTEST_SKIP() << set.skip;
  ASSERT_EQ(set.error, "");
  const std::string image = set.file(kFatImage);
  std::vector<uint8_t> imageBefore = Whole(image);

  std::map<std::string, std::vector<uint8_t>> deleted;
  for (const auto& [path, e] : set.entries)
    if (e.deleted && !e.dir) deleted[path] = e.data;
  ApiServer api({image});
  api.scanFirst();
  std::vector<int64_t> ids;
  for (const found::File& f : api.core->curScan()->Files().list)
    if (f.Source == found::Source::Deleted && f.Chance == found::Chance::Good && !f.System) ids.push_back(f.ID);
  ASSERT_EQ(ids.size(), deleted.size());

  fixtures::TempDir tmp;
  std::map<std::string, std::string> ok = RecoverAndCompare(api, ids, deleted, tmp / "out", true);
  EXPECT_EQ(ok["Photos\\Holiday\\Beach Photo.jpg"], "volume.img/Photos/Holiday/Beach Photo.jpg");
  // The recovered file must carry the modification time stored in the FAT entry, the same constant
  // the builder wrote with.
  EXPECT_EQ(fixtures::ModifiedUnix(tmp / "out/volume.img/Docs/Annual Report.txt"), kFatModified);
  EXPECT_EQ(Whole(image), imageBefore);
}

TEST_F(RecoverApi, TargetRules) {
  const std::string scannedID = api_->state()["scan"]["drive"]["id"];
  // The file big.bin is 5 MiB, so need is 5 << 20 = 5242880; the unknown id 999999 in the request
  // adds nothing to it.
  const int64_t bigID = idOf("photos\\big.bin");
  const int64_t need = 5 << 20;
  // The boundary cases show the free space wanted is need plus a fiftieth plus 1 MiB: 5242880 +
  // 104857 + 1048576 = 6396313, where 6396312 bytes are refused and 6396313 are enough.
  const int64_t enough = need + need / 50 + 1048576;
  const std::string folder = tmp_ / "out";
  const std::string suggested = tmp_ / "stick/Recovered";
  const std::string noDrive = "There is no other drive to save the files to.";
  const std::string full = "There is not enough free space there.";
  const std::string control = "The folder path contains a control character.";
#ifdef _WIN32
  const std::string relative = "Choose a full folder path, such as E:\\Recovered.";
#else
  const std::string relative = "Choose a full folder path, such as /media/usb/Recovered.";
#endif
  const std::string file = tmp_ / "a file";
  fixtures::WriteFile(file, {1});
  const std::string longName = tmp_ / std::string(5000, 'n');
  // In each case the fake platform reports the drive of the folder (where), its free bytes (-1 for
  // unknown) and a suggested folder. A path of only spaces counts as empty and falls back to the
  // suggestion. wantFree stays -1 unless the check got as far as the free-space rule. The file and
  // long-name cases pass every rule on drive and space and fail only on what is on disk.
  struct Case {
    std::string name, path;
    std::optional<vol::Where> where;
    int64_t free;
    std::string suggest;
    bool ok;
    std::string wantPath, error;
    int64_t wantFree;
  } cases[] = {
      {"empty, nothing to suggest", "  ", vol::Where{"host", {}}, 1 << 30, "", false, "", noDrive, -1},
      {"empty, suggested folder", "", vol::Where{"host", {}}, -1, suggested, true, suggested, "", -1},
      {"relative", "Recovered", vol::Where{"host", {}}, 1 << 30, "", false, "Recovered",
       relative, -1},
      {"on the scanned drive", folder, vol::Where{scannedID, {}}, 1 << 30, "", false, folder,
       "This folder is on the drive you are recovering from.", -1},
      {"drive unknown", folder, vol::Where{}, 1 << 30, "", false, folder,
       "File Recovery cannot tell which drive this folder is on.", -1},
      {"one byte short", folder, vol::Where{"host", {}}, enough - 1, "", false, folder, full, enough - 1},
      {"just enough", folder, vol::Where{"host", {}}, enough, "", true, folder, "", enough},
      {"free space unknown", folder, vol::Where{"host", {}}, -1, "", true, folder, "", -1},
      // A NUL would cut the path short: the files would go to another folder.
      {"NUL inside", folder + std::string("\0x", 2), vol::Where{"host", {}}, 1 << 30, "", false,
       folder + std::string("\0x", 2), control, -1},
      {"line end inside", "/tmp/a\nb", vol::Where{"host", {}}, 1 << 30, "", false, "/tmp/a\nb", control, -1},
      // Targets that pass every other rule but cannot hold a folder.
      {"a file", file, vol::Where{"host", {}}, 1 << 30, "", false, file, "This is a file, not a folder.", -1},
      {"below a file", file + "/sub", vol::Where{"host", {}}, 1 << 30, "", false, file + "/sub",
       "Part of this path is a file, not a folder.", -1},
      {"a name too long", longName, vol::Where{"host", {}}, 1 << 30, "", false, longName,
       "A folder name in this path is too long.", -1},
  };
  // Every case uses the same server; the fake platform is reset per case, so cases do not depend
  // on each other's order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api_->pf->Set(c.where, c.free, c.suggest);
    auto r = api_->post("/api/target/check", {{"path", c.path}, {"ids", {bigID, 999999}}});
    ASSERT_EQ(r->status, 200) << r->body;
    nlohmann::json j = nlohmann::json::parse(r->body);
    EXPECT_EQ(j["ok"], c.ok);
    EXPECT_EQ(j["path"], c.wantPath);
    EXPECT_EQ(j["need"], need);
    EXPECT_EQ(j["free"], c.wantFree);
    EXPECT_EQ(j["risky"], 0);
    EXPECT_EQ(j.value("error", ""), c.error);
    // Every refusal comes with a hint except the relative-path one, whose message already shows a
    // full path as its example.
    EXPECT_EQ(j.contains("hint"), !c.ok && c.error != relative);

    // The same rule refuses a recovery, with the check's error as title.
    if (!c.ok) {
      // A recovery to the same target must be refused with the check's error and hint, so a target
      // the check rejects can never start a job.
      nlohmann::json e = error(api_->post("/api/recover", {{"ids", {bigID}}, {"target", c.path}}));
      EXPECT_EQ(e["code"], "target");
      EXPECT_EQ(e["title"], c.error);
      EXPECT_EQ(e["text"], j.value("hint", ""));
    }
  }
  // None of the refused recoveries may have left a job behind.
  EXPECT_FALSE(api_->state().contains("job"));
}

TEST_F(RecoverApi, RiskyCountsWhatPreviewsFoundOut) {
  // The file tiny.txt holds 90 bytes and CON.txt 1000.
  int64_t tiny = idOf("tiny.txt"), con = idOf("CON.txt");
  auto erased = std::make_shared<preview::Preview>();
  erased->Status = "erased";
  // A preview whose status is erased marks CON.txt as risky; tiny.txt has no such preview, so it
  // adds to need but not to risky.
  api_->core->previews().Put(scanned().get(), con, erased);
  // A repeated id counts again, in the size too.
  auto r = api_->post("/api/target/check", {{"path", tmp_ / "x"}, {"ids", {tiny, con, con}}});
  nlohmann::json j = nlohmann::json::parse(r->body);
  EXPECT_EQ(j["risky"], 2);
  // The requested list holds con twice, so need = 90 + 2 * 1000 = 2090 and risky = 2.
  EXPECT_EQ(j["need"], 90 + 2 * 1000);
}

TEST_F(RecoverApi, SelectionErrors) {
  std::string target = tmp_ / "out";
  // Only unknown ids leave nothing to recover, which is reported as no selection rather than as a
  // bad request.
  nlohmann::json e = error(api_->post("/api/recover", {{"ids", {999999}}, {"target", target}}));
  EXPECT_EQ(e["code"], "none");
  EXPECT_EQ(e["title"], "No file is selected");
  EXPECT_EQ(e["text"], "Tick the files to recover first.");
  // A non-array ids field is a malformed request and gets the generic error code.
  e = error(api_->post("/api/recover", nlohmann::json{{"ids", "x"}}));
  EXPECT_EQ(e["code"], "error");
  error(api_->post("/api/target/check", nlohmann::json{{"ids", {{"a", 1}}}}));

  // A repeated id is recovered once; an unknown one is ignored.
  int64_t tiny = idOf("tiny.txt");
  // The request lists tiny twice and an id no scanned file has; the job still plans one file.
  auto r = api_->post("/api/recover", {{"ids", {tiny, 424242, tiny}}, {"target", target}});
  ASSERT_EQ(r->status, 200) << r->body;
  nlohmann::json job = api_->waitJobEnd();
  EXPECT_EQ(job["progress"]["files"], 1);
  EXPECT_EQ(job["result"]["recovered"], 1);
  EXPECT_EQ(fixtures::ReadFile(target + "/tiny.txt"), set_->find("tiny.txt")->data);

  // Once the scan is closed, both the check and the recovery refuse before looking at the ids.
  ASSERT_EQ(api_->post("/api/scan/close")->status, 200);
  e = error(api_->post("/api/recover", {{"ids", {tiny}}, {"target", target}}));
  EXPECT_EQ(e["text"], "No scan");
  e = error(api_->post("/api/target/check", {{"ids", {tiny}}, {"path", target}}));
  EXPECT_EQ(e["text"], "No scan");
}

TEST_F(RecoverApi, ARunningJobBlocksTheOthersAndStopsWhenCancelled) {
  std::string target = tmp_ / "out";
  int64_t big = idOf("photos\\big.bin"), tiny = idOf("tiny.txt");
  // With the gate closed, the job's device reads block, so it can be held in the running state
  // while other requests are tried.
  api_->pf->gate->Close();
  auto r = api_->post("/api/recover", {{"ids", {tiny, big}}, {"target", target}});
  ASSERT_EQ(r->status, 200) << r->body;
  // Waits until the job is actually stuck in a read; checking state earlier could race with the
  // job's start.
  api_->waitFor([&](const nlohmann::json&) { return api_->pf->gate->Waiting() > 0; });
  EXPECT_EQ(api_->state()["job"]["state"], "running");
  EXPECT_THAT(api_->core->Busy(), HasSubstr("Files are being recovered."));

  nlohmann::json e = error(api_->post("/api/recover", {{"ids", {tiny}}, {"target", tmp_ / "other"}}));
  EXPECT_EQ(e["text"], "A recovery is already running");
  e = error(api_->post("/api/scan", {{"id", api_->state()["scan"]["drive"]["id"]}}));
  EXPECT_EQ(e["code"], "busy");
  e = error(api_->post("/api/scan/close"));
  EXPECT_EQ(e["code"], "busy");
  // Dismiss must not drop a job that is still running; the next line shows it is still there.
  ASSERT_EQ(api_->post("/api/recover/dismiss")->status, 200);
  EXPECT_EQ(api_->state()["job"]["target"], target);  // the first job, left alone

  // Cancel only asks the job to stop; opening the gate lets the blocked read return so the job can
  // see the request and finish.
  ASSERT_EQ(api_->post("/api/recover/cancel")->status, 200);
  api_->pf->gate->Open();
  nlohmann::json job = api_->waitJobEnd();
  EXPECT_EQ(job["state"], "cancelled");
  EXPECT_FALSE(job.contains("error"));
  // The small file lives inside its MFT record and came before the stop.
  EXPECT_EQ(job["result"]["recovered"], 1);
  EXPECT_EQ(fixtures::ReadFile(target + "/tiny.txt"), set_->find("tiny.txt")->data);
  // The big file was in flight when the stop came and must leave no file behind.
  EXPECT_FALSE(fs::exists(target + "/big.bin"));
  EXPECT_THAT(Text(job["result"]["report"]), HasSubstr("The recovery was stopped before the end.\r\n"));
  int64_t duration = job["duration"];
  // Sleeping more than a second would show a change if the duration kept growing after the job
  // ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(api_->state()["job"]["duration"], duration);  // no longer counts
  EXPECT_EQ(api_->core->Busy(), "");
  ASSERT_EQ(api_->post("/api/recover/dismiss")->status, 200);
  EXPECT_FALSE(api_->state().contains("job"));
}

TEST_F(RecoverApi, ShutdownStopsARunningJob) {
  api_->pf->gate->Close();
  auto r = api_->post("/api/recover", {{"ids", {idOf("photos\\big.bin")}}, {"target", tmp_ / "out"}});
  ASSERT_EQ(r->status, 200) << r->body;
  api_->waitFor([&](const nlohmann::json&) { return api_->pf->gate->Waiting() > 0; });
  // Shutdown waits for the job, and the job is blocked in a read; the gate is opened from another
  // thread after 200 ms so Shutdown's cancel can be seen before its 20 s limit.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    api_->pf->gate->Open();
  });
  api_->core->Shutdown(std::chrono::seconds(20));
  opener.join();
  EXPECT_EQ(api_->state()["job"]["state"], "cancelled");
  // The stopped job leaves no partial big.bin in the target.
  EXPECT_FALSE(fs::exists(tmp_ / "out/big.bin"));
}

// A folder that cannot be made (below a file) is refused by the check, so no
// job starts that would fail on it (the job's own failure to make its folder
// is tested with the job).
TEST_F(RecoverApi, AFolderThatCannotBeMadeStartsNoJob) {
  // A plain file where a folder of the path should be makes the target impossible to create.
  fixtures::WriteFile(tmp_ / "file", {1});
  nlohmann::json e = error(api_->post("/api/recover", {{"ids", {idOf("tiny.txt")}}, {"target", tmp_ / "file/out"}}));
  EXPECT_EQ(e["code"], "target");
  EXPECT_EQ(e["title"], "Part of this path is a file, not a folder.");
  EXPECT_FALSE(api_->state().contains("job"));
  // With no job ever started there is no result to open, so openresult is refused.
  e = error(api_->post("/api/openresult"));
  EXPECT_EQ(e["text"], "Nothing was recovered yet");
}

}  // namespace
}  // namespace restore
