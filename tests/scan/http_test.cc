// A whole scan of a real NTFS image driven over HTTP, as the page drives it:
// start, poll the state to the end, then list and browse the finds.
#include <gtest/gtest.h>

#include "app/harness.h"
#include "fixtures/prepared.h"
#include "scan/scanning.h"

namespace {

using namespace scantest;
using nlohmann::json;

TEST(ScanOverHTTP, QuickAndDeepScanOfAnNtfsImage) {
  const fixtures::PreparedSet& set = fixtures::Prepared("scan-ntfs");  // the standard NTFS volume
  if (!set.skip.empty()) GTEST_SKIP() << set.skip;
  ASSERT_EQ(set.error, "");
  fixtures::TempDir dir;
  const std::string image = dir / "ntfs.img";
  std::filesystem::copy_file(set.file("ntfs.img"), image);
  Patch(image, 30 * MiB, BMP(8 * KiB, 3));  // in free space near the volume's end

  apptest::Harness h;
  vol::Drive d;
  d.ID = "img:1";
  d.Kind = "volume";
  d.FS = "NTFS";
  h.pf->SetDrives({d});
  h.pf->devices["img:1"] = OpenImage(image);
  h.post("/api/drives/refresh");
  h.settled();

  auto r = h.post("/api/scan", json{{"id", "img:1"}, {"deep", true}}.dump());
  ASSERT_EQ(r->status, 200) << r->body;
  json scan;
  for (int i = 0; i < 2000; i++) {
    scan = h.json(h.get("/api/state"))["scan"];
    if (!scan["running"].get<bool>()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(scan["running"].get<bool>());
  const json& p = scan["progress"];
  EXPECT_EQ(p["phase"], "done");
  EXPECT_EQ(p["fs"], "NTFS");
  EXPECT_EQ(p["quickEnd"], true);
  EXPECT_EQ(p["deepAll"], false);
  EXPECT_EQ(p["files"], 6);
  EXPECT_EQ(p["done"], p["total"]);

  json files = h.json(h.get("/api/files?sort=date&limit=10"));
  ASSERT_EQ(files["total"], 6);
  EXPECT_EQ(files["files"][0]["name"], "new.txt");  // newest first
  json deep = h.json(h.get("/api/files?view=deep"));
  ASSERT_EQ(deep["total"], 1);
  EXPECT_EQ(deep["files"][0]["name"], "Photo 000001.bmp");
  EXPECT_EQ(deep["files"][0]["chance"], "good");

  json tree = h.json(h.get("/api/tree"));
  EXPECT_EQ(tree["sources"], (json{{"deleted", 5}, {"deep", 1}}));
  ASSERT_FALSE(tree["tree"]["children"].empty());
  EXPECT_EQ(tree["tree"]["children"].back()["name"], "Deep scan");  // listed last

  ASSERT_EQ(h.post("/api/scan/close")->status, 200);
}

}  // namespace
