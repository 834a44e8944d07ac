// Copies of drives over the real API: a copy runs to its end and is shown
// in the state view, is stopped and continued from its map, refuses bad
// targets with the error views of a recovery, and the copy is then opened
// as a drive and scanned.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/prepared.h"
#include "fixtures/tools.h"
#include "restore/api_fixture.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using restore::testing::ApiServer;
using restore::testing::TargetPlatform;

nlohmann::json body(const httplib::Result& r) { return nlohmann::json::parse(r->body); }

// Waits until the state shows a copy that is no longer running and returns that copy's object.
nlohmann::json waitCopyEnd(ApiServer& api) {
  return api.waitFor([](const nlohmann::json& j) {
    return j.contains("copy") && j["copy"]["state"] != "running";
  })["copy"];
}

struct CopyAPI : ::testing::Test {
  fixtures::TempDir dir;
  std::vector<uint8_t> data = fixtures::RandomBytes(3 << 20, 41);
  std::unique_ptr<ApiServer> api;
  void SetUp() override {
    fixtures::WriteFile(dir / "source.img", data);
    // The written file is the server's only image, so it is drive img:1; the listing must end
    // before a copy can name it.
    api = std::make_unique<ApiServer>(std::vector<std::string>{dir / "source.img"});
    api->waitFor([](const nlohmann::json& j) { return !j["refreshing"].get<bool>(); });
  }
};

TEST_F(CopyAPI, CopiesADriveAndShowsItInTheState) {
  // The copies folder does not exist yet; the copy is expected to create it.
  std::string image = dir / "copies/copy.img";
  auto r = api->post("/api/image", {{"id", "img:1"}, {"path", image}});
  ASSERT_EQ(r->status, 200) << r->body;
  nlohmann::json c = waitCopyEnd(*api);
  EXPECT_EQ(c["state"], "done");
  EXPECT_EQ(c["drive"], "img:1");
  EXPECT_EQ(c["phase"], "finished");
  EXPECT_EQ(c["bytes"], int64_t(data.size()));
  EXPECT_EQ(c["bytesDone"], int64_t(data.size()));
  EXPECT_EQ(c["bytesBad"], 0);
  EXPECT_EQ(c["image"], image);
  EXPECT_EQ(c["map"], image + ".map");
  EXPECT_EQ(c["resumed"], false);
  EXPECT_FALSE(c.contains("error"));
  EXPECT_EQ(fixtures::ReadFile(image), data);

  httplib::Client cl("127.0.0.1", api->srv->Port());
  // cells=8 splits the drive into eight cells, and a whole copy shows all eight as '+'.
  auto m = cl.Get("/api/image/map?cells=8", {{"X-Token", api->core->Token()}});
  ASSERT_EQ(m->status, 200);
  EXPECT_EQ(body(m), (nlohmann::json{{"size", int64_t(data.size())}, {"cells", "++++++++"}}));

  // A second copy to the same finished image has nothing left to do.
  EXPECT_EQ(api->post("/api/image/dismiss")->status, 200);
  EXPECT_FALSE(api->state().contains("copy"));
  r = api->post("/api/image", {{"id", "img:1"}, {"path", image}});
  ASSERT_EQ(r->status, 200) << r->body;
  c = waitCopyEnd(*api);
  EXPECT_EQ(c["state"], "done");
  EXPECT_EQ(c["resumed"], true);
}

TEST_F(CopyAPI, StopsAndContinuesFromTheMap) {
  // With the gate closed the copy stays running, so the busy checks below see it.
  api->pf->gate->Close();  // reads wait until the gate opens
  std::string image = dir / "copy.img";
  ASSERT_EQ(api->post("/api/image", {{"id", "img:1"}, {"path", image}})->status, 200);
  nlohmann::json s = api->state();
  EXPECT_EQ(s["copy"]["state"], "running");
  EXPECT_FALSE(s["copy"].contains("error"));

  // While a copy runs, a second one is refused as busy, Busy() starts with the copy message and
  // the running copy cannot be dismissed.
  auto busy = api->post("/api/image", {{"id", "img:1"}, {"path", dir / "other.img"}});
  ASSERT_EQ(busy->status, 400);
  EXPECT_EQ(body(busy)["error"]["code"], "busy");
  EXPECT_EQ(body(busy)["error"]["title"], "A copy is being made");
  EXPECT_EQ(api->core->Busy().rfind("A copy of a drive is being made.", 0), 0u);
  EXPECT_EQ(api->post("/api/image/dismiss")->status, 400);

  // The gate is opened after the stop so the waiting reads can end; the copy then ends "stopped"
  // and leaves its map, and a second stop is refused.
  ASSERT_EQ(api->post("/api/image/stop")->status, 200);
  api->pf->gate->Open();
  EXPECT_EQ(waitCopyEnd(*api)["state"], "stopped");
  EXPECT_TRUE(fs::exists(image + ".map"));
  EXPECT_EQ(api->post("/api/image/stop")->status, 400);  // nothing runs

  // Continuing from the map must end with an image equal to the whole source.
  auto again = api->post("/api/image", {{"id", "img:1"}, {"path", image}});
  ASSERT_EQ(again->status, 200) << again->body;
  nlohmann::json c = waitCopyEnd(*api);
  EXPECT_EQ(c["state"], "done");
  EXPECT_EQ(c["resumed"], true);
  EXPECT_EQ(fixtures::ReadFile(image), data);
}

TEST_F(CopyAPI, RefusesWithTheErrorViewsOfARecovery) {
  fixtures::WriteFile(dir / "taken.img", {1});
  struct Case {
    const char* name;
    std::string id, path;
    std::optional<vol::Where> where;
    int64_t free;
    const char* code;
    const char* title;
  };
  // kHost is the free space for every case not about room, so only the "too little room" case
  // fails on space.
  const int64_t host = TargetPlatform::kHost;
  const Case cases[] = {
      {"an unknown drive", "img:9", dir / "a.img", {}, host, "drives-changed", "The drive is no longer there"},
#ifdef _WIN32
      {"a relative path", "img:1", "a.img", {}, host, "target", "Choose a full path for the copy, such as E:\\Copies\\disk.img."},
#else
      {"a relative path", "img:1", "a.img", {}, host, "target", "Choose a full path for the copy, such as /media/usb/Copies/disk.img."},
#endif
      {"the same drive", "img:1", dir / "a.img", vol::Where{"img:1", {}}, host, "target", "This file is on the drive you are copying."},
      {"the source itself", "img:1", dir / "source.img", {}, host, "target", "This file is on the drive you are copying."},
      {"a taken name", "img:1", dir / "taken.img", {}, host, "target", "There is already a file of that name."},
      {"too little room", "img:1", dir / "a.img", {}, 1 << 20, "target", "There is not enough free space there."},
      // The system would read ".../a": image and map on one name, one over the other.
      {"a NUL in the path", "img:1", dir / std::string("a\0b.img", 7), {}, host, "target",
       "The path contains a control character."},
      {"a control character in the path", "img:1", dir / "a\x1b.img", {}, host, "target",
       "The path contains a control character."},
      {"below a file", "img:1", dir / "taken.img/a.img", {}, host, "target", "Part of this path is a file, not a folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets what Where answers and the free space; every refusal must leave no copy in
    // the state.
    api->pf->Set(c.where, c.free);
    auto r = api->post("/api/image", {{"id", c.id}, {"path", c.path}});
    ASSERT_EQ(r->status, 400);
    EXPECT_EQ(body(r)["error"]["code"], c.code);
    EXPECT_EQ(body(r)["error"]["title"], c.title);
    EXPECT_FALSE(api->state().contains("copy"));
  }
  // Neither the image name nor "a", the name the NUL would cut it to, may have been created by any
  // refused case.
  EXPECT_FALSE(fs::exists(dir / "a.img"));
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(CopyAPIScan, TheCopyIsOpenedAsADriveAndScanned) {
  // A FAT32 volume made by mkfs.vfat (image_api_prepare.cc).
  const fixtures::PreparedSet& fat = fixtures::Prepared("app-fat32");
  if (!fat.skip.empty()) GTEST_SKIP() << fat.skip;
  ASSERT_EQ(fat.error, "");
  fixtures::TempDir dir;
  ApiServer api({fat.file("fat32.img")});
  api.waitFor([](const nlohmann::json& j) { return !j["refreshing"].get<bool>(); });
  std::string image = dir / "copy.img";
  ASSERT_EQ(api.post("/api/image", {{"id", "img:1"}, {"path", image}})->status, 200);
  ASSERT_EQ(waitCopyEnd(api)["state"], "done");

  // The opened copy becomes img:2, a FAT32 volume; opening it again keeps that id and does not add
  // a third drive.
  auto r = api.post("/api/image/open", {{"path", image}});
  ASSERT_EQ(r->status, 200) << r->body;
  nlohmann::json d = body(r)["drive"];
  EXPECT_EQ(d["id"], "img:2");
  EXPECT_EQ(d["kind"], "volume");
  EXPECT_EQ(d["fs"], "FAT32");
  // Opened again, it keeps its ID; the drive list has it.
  EXPECT_EQ(body(api.post("/api/image/open", {{"path", image}}))["drive"]["id"], "img:2");
  nlohmann::json drives = api.state()["drives"];
  EXPECT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[1]["id"], "img:2");

  // A scan without deep scan on the copy; the test waits until the state shows it no longer
  // running.
  r = api.post("/api/scan", {{"id", "img:2"}, {"deep", false}});
  ASSERT_EQ(r->status, 200) << r->body;
  nlohmann::json s = api.waitFor([](const nlohmann::json& j) {
    return j.contains("scan") && !j["scan"]["running"].get<bool>();
  });
  EXPECT_EQ(s["scan"]["drive"]["id"], "img:2");

  // A missing image file gives the plain "error" code.
  auto bad = api.post("/api/image/open", {{"path", dir / "missing.img"}});
  ASSERT_EQ(bad->status, 400);
  EXPECT_EQ(body(bad)["error"]["code"], "error");
}

}  // namespace
}  // namespace app
