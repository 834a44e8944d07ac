// Starting and closing scans over HTTP.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/tools.h"
#include "harness.h"
#include "restore/job.h"
#include "scan/scan.h"

namespace apptest {
namespace {

using nlohmann::json;

// Size is 1 MiB, matching the device that blank() gives each drive id.
vol::Drive drive(const std::string& id, const std::string& kind = "volume", int disk = -1) {
  vol::Drive d;
  d.ID = id;
  d.Kind = kind;
  d.Size = 1 << 20;
  d.Disk = disk;
  return d;
}

// An all-zero device, so a scan of it has no file system to find.
vol::DevicePtr blank() { return std::make_shared<vol::MemDevice>(std::vector<uint8_t>(1 << 20)); }

// Puts a recovery job with the given state straight into the app, without the HTTP API, so that a
// test can make the app look busy or finished.
std::shared_ptr<app::recJob> putJob(app::App& a, const char* state) {
  auto j = std::make_shared<app::recJob>();
  j->job = std::make_shared<restore::Job>();
  j->state = state;
  j->started = base::Time::Now();
  a.install(j);
  return j;
}

std::shared_ptr<scan::Scan> current(app::App& a) { return a.curScan(); }

// Every test starts with two volumes and one disk numbered 3, each backed by a blank device. The
// refresh and settled calls make the app list them before the test body starts a scan.
struct ScanAPI : ::testing::Test {
  fixtures::TempDir logs;
  std::unique_ptr<Harness> h;
  void SetUp() override {
    // The log writes a file, so that holding it can be seen.
    h = std::make_unique<Harness>(false, logs.path().string());
    h->pf->SetDrives({drive("img:1"), drive("img:2"), drive("disk:3", "disk", 3)});
    h->pf->devices["img:1"] = blank();
    h->pf->devices["img:2"] = blank();
    h->pf->devices["disk:3"] = blank();
    h->post("/api/drives/refresh");
    h->settled();
  }
  // Every scan through this helper is a quick one, with deep set to false.
  httplib::Result scan(const std::string& id) { return h->post("/api/scan", json{{"id", id}, {"deep", false}}.dump()); }
  // Reads the log from disk. Unlike h->log->Text(), this shows only lines that were not held back.
  std::string logFile() {
    auto b = fixtures::ReadFile(h->log->Path());
    return std::string(b.begin(), b.end());
  }
};

TEST_F(ScanAPI, StartShowsTheScanAndEmptiesThePreviewStatuses) {
  ASSERT_EQ(scan("img:1")->status, 200);
  // A preview status is planted for file 3 so the test can show that starting the second scan
  // clears it.
  PutPreview(*h->core, 3, "damaged");
  ASSERT_EQ(h->core->previews().Status(3), "damaged");
  auto r = scan("img:2");
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(h->json(r), json({{"ok", true}}));
  json st = h->json(h->get("/api/state"));
  ASSERT_TRUE(st.contains("scan")) << st.dump();
  EXPECT_EQ(st["scan"]["drive"]["id"], "img:2");
  for (const char* key : {"progress", "version", "running", "bytes"}) EXPECT_TRUE(st["scan"].contains(key)) << key;
  EXPECT_TRUE(st["scan"]["progress"].contains("phase"));
  EXPECT_EQ(h->core->previews().Status(3), "");
  // The start line is matched in full, including the empty fields these blank drives give, so any
  // change to its wording must be made here too.
  EXPECT_NE(h->log->Text().find("==== Scan of img:2 (volume  \"\", ) started, deep: false, 0 file(s) still in the Recycle Bin"),
            std::string::npos)
      << h->log->Text();
}

TEST_F(ScanAPI, StartReplacesAndClosesTheOldScan) {
  ASSERT_EQ(scan("img:1")->status, 200);
  auto first = current(*h->core);
  ASSERT_EQ(scan("img:2")->status, 200);
  auto second = current(*h->core);
  EXPECT_NE(first, second);
  EXPECT_FALSE(first->Running());
  EXPECT_FALSE(first->Use());  // closed: no reader may use its device any more
  EXPECT_EQ(h->json(h->get("/api/state"))["scan"]["drive"]["id"], "img:2");
}

// Requests that fail before a drive is opened leave the running scan in place.
TEST_F(ScanAPI, RefusalsTable) {
  ASSERT_EQ(scan("img:1")->status, 200);
  auto before = current(*h->core);
  struct Case {
    const char* name;
    std::string body;
    json error;
    bool scanKept;
  };
  const Case cases[] = {
      {"unknown id", R"({"id":"img:9","deep":true})",
       {{"code", "drives-changed"},
        {"title", "The drive is no longer there"},
        {"text", "It was disconnected or changed. Choose it again from the list."}},
       true},
      {"not JSON", "{id:", nullptr, true},
      {"wrong type", R"({"id":"img:2","deep":"yes"})", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = h->post("/api/scan", c.body);
    EXPECT_EQ(r->status, 400);
    // Malformed JSON and a wrongly typed field get only the generic code "error", with no title or
    // text checked.
    if (c.error.is_null()) {
      EXPECT_EQ(h->json(r)["error"]["code"], "error");
    } else {
      EXPECT_EQ(h->json(r)["error"], c.error);
    }
    EXPECT_EQ(current(*h->core), before);
  }

  // A drive that cannot be opened: the old scan is gone and the view says why.
  h->pf->devices.erase("img:2");
  // With img:2 removed from the fake platform, opening it fails with "gone", which appears in the
  // error text. By then the old scan is closed, so no scan remains and before has stopped.
  auto r = scan("img:2");
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(h->json(r)["error"],
            json({{"code", "open"},
                  {"title", "The drive could not be read"},
                  {"text", "the drive could not be opened for reading: gone"},
                  {"hint", "Check that it is connected (and that a card is in the reader), then refresh the list."}}));
  EXPECT_EQ(current(*h->core), nullptr);
  EXPECT_FALSE(before->Running());
}

TEST_F(ScanAPI, NoScanStartOrCloseWhileARecoveryRuns) {
  ASSERT_EQ(scan("img:1")->status, 200);
  auto s = current(*h->core);
  // A running job makes both starting and closing a scan refuse with code "busy", and both the
  // scan and the job stay in the state.
  auto j = putJob(*h->core, "running");
  auto r = scan("img:2");
  EXPECT_EQ(h->json(r)["error"], json({{"code", "busy"},
                                       {"title", "Files are being recovered"},
                                       {"text", "Wait until the recovery has finished, then start another scan."}}));
  auto c = h->post("/api/scan/close");
  EXPECT_EQ(h->json(c)["error"], json({{"code", "busy"},
                                       {"title", "Files are being recovered"},
                                       {"text", "Wait until the recovery has finished."}}));
  EXPECT_EQ(current(*h->core), s);
  json st = h->json(h->get("/api/state"));
  EXPECT_TRUE(st.contains("scan"));
  EXPECT_TRUE(st.contains("job"));

  // Once the job has ended, closing drops the scan and the job together.
  h->core->changeJobs([&] {
    j->state = "done";
    j->finished = base::Time::Now();
  });
  // Closing starts a fresh drive listing, counted by Listings, so the count must rise by exactly
  // one.
  int listings = h->pf->Listings();
  EXPECT_EQ(h->json(h->post("/api/scan/close")), json({{"ok", true}}));
  st = h->settled();
  EXPECT_FALSE(st.contains("scan"));
  EXPECT_FALSE(st.contains("job"));
  EXPECT_EQ(h->pf->Listings(), listings + 1);
  // Waits for the closed scan's work to end before the fixture is torn down.
  s->Wait();
}

TEST_F(ScanAPI, CloseWithoutScanStartsAListing) {
  int listings = h->pf->Listings();
  EXPECT_EQ(h->json(h->post("/api/scan/close")), json({{"ok", true}}));
  h->settled();
  EXPECT_EQ(h->pf->Listings(), listings + 1);
}

TEST_F(ScanAPI, StopAndSkipReachTheScan) {
  ASSERT_EQ(scan("img:1")->status, 200);
  auto s = current(*h->core);
  // skipdeep ends only the deep phase and stop ends the scan. Each of them leaves its own line in
  // the log.
  EXPECT_EQ(h->json(h->post("/api/scan/skipdeep")), json({{"ok", true}}));
  EXPECT_EQ(h->json(h->post("/api/scan/stop")), json({{"ok", true}}));
  s->Wait();
  EXPECT_FALSE(s->Running());
  std::string text = h->log->Text();
  EXPECT_NE(text.find("Deep scan stopped by the user"), std::string::npos);
  EXPECT_NE(text.find("Scan stopped by the user"), std::string::npos);
}

TEST_F(ScanAPI, LogIsHeldWhileItsOwnDriveIsScanned) {
  struct Case {
    const char* name;
    const char* scanned;
    vol::Where where;  // where the log folder is
    bool held;
  };
  // Where gives the volume id of the log folder and the disk numbers it lies on. {3} ties img:1 to
  // disk:3, so scanning disk:3 holds the log too, while the empty Where matches no drive.
  const Case cases[] = {
      {"log on the scanned volume", "img:1", {"img:1", {3}}, true},
      {"log on a volume of the scanned disk", "disk:3", {"img:1", {3}}, true},
      {"log elsewhere", "img:2", {"img:1", {3}}, false},
      {"log folder on no known drive", "img:1", {"", {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // where is set under pf->mu, the fake platform's lock, because the app reads it while
      // starting a scan.
      std::lock_guard lock(h->pf->mu);
      h->pf->where = c.where;
    }
    // Each case's scan replaces the scan of the case before it.
    ASSERT_EQ(scan(c.scanned)->status, 200);
    h->core->logf("marker %s", c.name);
    EXPECT_NE(h->log->Text().find(std::string("marker ") + c.name), std::string::npos);
    // The marker is missing from the file exactly when the log is held.
    EXPECT_EQ(logFile().find(std::string("marker ") + c.name) == std::string::npos, c.held);
    // Closing the scan releases the log.
    ASSERT_EQ(h->post("/api/scan/close")->status, 200);
    EXPECT_NE(logFile().find(std::string("marker ") + c.name), std::string::npos);
  }
}

// A version 2 index record for a former path, deleted at a fixed time.
std::vector<uint8_t> recycleI(const std::u16string& path, int64_t size) {
  std::vector<uint8_t> b(28);
  // put writes the n low bytes of v, least significant first.
  auto put = [&](size_t off, uint64_t v, int n) {
    for (int i = 0; i < n; i++) b[off + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, 2, 8);
  put(8, uint64_t(size), 8);
  put(16, 133000000000000000ull, 8);  // a FILETIME in 2022
  // The length counts the path's UTF-16 units plus the terminating null, which the loop below also
  // writes. For the path used below that is 23 + 1 = 24 units, making a 76-byte record.
  put(24, path.size() + 1, 4);
  for (char16_t c : path + u'\0') {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
  }
  return b;
}

TEST_F(ScanAPI, RecycleBinFilesAreListedFirst) {
  fixtures::TempDir bin;
  std::filesystem::create_directories(bin.path() / "S-1-5-21-1");
  fixtures::WriteFile(bin / "S-1-5-21-1/$IAB12CD.docx", recycleI(u"D:\\Projects\\Report.docx", 5));
  fixtures::WriteFile(bin / "S-1-5-21-1/$RAB12CD.docx", {'h', 'e', 'l', 'l', 'o'});
  {
    std::lock_guard lock(h->pf->mu);
    h->pf->recycleRoot = bin.path().string();
  }
  ASSERT_EQ(scan("img:1")->status, 200);
  // The Recycle Bin count is logged as the scan starts, before the test waits for the scan to end.
  EXPECT_NE(h->log->Text().find("1 file(s) still in the Recycle Bin"), std::string::npos);
  auto s = current(*h->core);
  s->Wait();
  json list = h->json(h->get("/api/files?view=recycle"));
  ASSERT_EQ(list["total"], 1) << list.dump();
  EXPECT_EQ(list["files"][0]["name"], "Report.docx");
  // dir is the name of the former parent folder only, without the drive letter.
  EXPECT_EQ(list["files"][0]["dir"], "Projects");
  EXPECT_EQ(list["files"][0]["source"], "recycle");
  EXPECT_EQ(list["files"][0]["kind"], "document");
}

}  // namespace
}  // namespace apptest
