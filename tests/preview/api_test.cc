// The preview endpoints over real HTTP: the record and the picture, the
// cache and its eviction, the statuses fed to the file list, and faults
// contained.
#include <atomic>
#include <stdexcept>

#include "app/harness.h"
#include "fixtures/prepared.h"
#include "helpers.h"
#include "scan/scan.h"

namespace preview_test {
namespace {

using nlohmann::json;

// A device over bytes that counts its reads and can be told to fail hard.
class CountingDevice : public vol::MemDevice {
 public:
  using vol::MemDevice::MemDevice;
  // Every call is counted, including one that throws, so a test can compare counts before and
  // after a request and tell a cached answer from one built by reading the device. A read at
  // exactly explodeAt throws, and any other offset is passed on to the MemDevice read.
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    reads++;
    if (off == explodeAt) throw std::runtime_error("decoder exploded");
    return vol::MemDevice::ReadAt(buf, off);
  }
  // Atomic, so the test body can read the count while requests served over HTTP call ReadAt.
  std::atomic<int> reads{0};
  // -1 matches no offset these tests read at, so no read throws until a test sets it.
  int64_t explodeAt = -1;
};

class PreviewApiTest : public ::testing::Test {
 protected:
  // Prepared runs once for the suite, and the JPEG is read once and shared by every test;
  // TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    set = &fixtures::Prepared("preview-api");
    jpeg = new Bytes(fixtures::ReadFile(set->file("p.jpg")));
  }
  static void TearDownTestSuite() { delete jpeg; }
  static inline const fixtures::PreparedSet* set = nullptr;
  static Bytes* jpeg;

  // The test is skipped when the prepared set reports a reason to skip, and it fails if preparing
  // it gave an error. Every test gets a fresh device and scan.
  void SetUp() override {
    if (!set->skip.empty()) GTEST_SKIP() << set->skip;
    ASSERT_EQ(set->error, "");
    // Device layout: the JPEG, 64 KiB of zeros, a short text.
    Bytes data = *jpeg;
    // For a JPEG of N bytes, the zeros fill [N, N+65536) and the text starts at N+65536. The text
    // "plain words\n" is 12 bytes, which is why files at textAt use size 12.
    zerosAt = int64_t(data.size());
    data.resize(data.size() + 65536, 0);
    textAt = int64_t(data.size());
    for (char c : std::string("plain words\n")) data.push_back(uint8_t(c));
    dev = std::make_shared<CountingDevice>(data);
    // The scan runs over the counting device with an empty Drive and default options. Tests add
    // files by hand, and a file's id is its position in the add call.
    s = std::make_shared<scan::Scan>(vol::Drive{}, dev, scan::Options{}, nullptr);
  }
  // ErrorsAndContainedFaults closes the scan itself, so in that test Close runs a second time
  // here.
  void TearDown() override { s->Close(); }

  // Builds a deleted file whose single extent covers size bytes at off. Dir and Name appear joined
  // by a backslash in the log line that ErrorsAndContainedFaults checks.
  found::File file(std::string name, int64_t off, int64_t size) {
    found::File f;
    f.Name = std::move(name);
    f.Dir = "Users\\Ann";
    f.Size = size;
    f.Source = found::Source::Deleted;
    f.Chance = found::Chance::Good;
    f.Extents = {{off, size}};
    f.Finish();
    return f;
  }
  void install(apptest::Harness& h) { h.core->install(s); }

  int64_t zerosAt = 0, textAt = 0;
  std::shared_ptr<CountingDevice> dev;
  std::shared_ptr<scan::Scan> s;
};
// A static member that is not inline still needs this definition outside the class.
Bytes* PreviewApiTest::jpeg = nullptr;

TEST_F(PreviewApiTest, PictureRecordThenItsBytesWithTheTokenInTheAddress) {
  apptest::Harness h;
  // Id 0 is the picture; id 1 is a docx whose bytes are all zeros.
  s->add({file("p.jpg", 0, int64_t(jpeg->size())), file("zeros.docx", zerosAt, 65536)});
  install(h);

  auto r = h.get("/api/preview?id=0");
  ASSERT_EQ(r->status, 200) << r->body;
  json j = h.json(r);
  EXPECT_EQ(j["preview"]["type"], "image");
  EXPECT_EQ(j["preview"]["status"], "ok");
  // The 200 × 100 size is the one the preview-api set passes to convert.
  EXPECT_EQ(j["preview"]["facts"], json::parse(R"([["Size","200 × 100"]])"));
  EXPECT_EQ(j["file"]["name"], "p.jpg");
  std::string image = "/api/preview.jpg?id=0&t=" + h.core->Token();
  EXPECT_EQ(j["image"], image);
  // The count is taken after the record is built. Neither the picture fetch nor the repeated
  // record fetch below may add reads.
  int reads = dev->reads;

  // The picture is served from the cache, without the token header.
  auto pic = h.client().Get(image.c_str());
  ASSERT_EQ(pic->status, 200);
  EXPECT_EQ(pic->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(pic->get_header_value("Cache-Control"), "no-store");
  ASSERT_GT(pic->body.size(), 100u);
  // These are the first two bytes of any JPEG.
  EXPECT_EQ(uint8_t(pic->body[0]), 0xFF);
  EXPECT_EQ(uint8_t(pic->body[1]), 0xD8);
  EXPECT_EQ(h.json(h.get("/api/preview?id=0"))["preview"], j["preview"]);
  EXPECT_EQ(dev->reads, reads);

  std::string wrong = h.core->Token();
  // Whatever the first character is, it changes: 'a' becomes 'b', and anything else becomes 'a'.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  // A wrong token and a missing token both give 403 with the same body.
  for (std::string bad : {"/api/preview.jpg?id=0&t=" + wrong, std::string("/api/preview.jpg?id=0")}) {
    auto f = h.client().Get(bad.c_str());
    EXPECT_EQ(f->status, 403);
    EXPECT_EQ(f->body, "forbidden\n");
  }
  // Not a picture, or no such file: not found.
  for (const char* id : {"1", "7"}) {
    std::string path = std::string("/api/preview.jpg?id=") + id + "&t=" + h.core->Token();
    auto nf = h.client().Get(path.c_str());
    EXPECT_EQ(nf->status, 404) << id;
    EXPECT_EQ(nf->body, "404 page not found\n");
  }
}

TEST_F(PreviewApiTest, FindingsReachTheFileList) {
  apptest::Harness h;
  // Broken and empty both point at offset 0, but their flags and notes decide the preview, so the
  // device is never read for them.
  found::File broken = file("broken.jpg", 0, 5000);
  broken.Damaged = true;
  broken.Note = "This file is stored compressed by the file system.";
  found::File empty = file("empty.txt", 0, 0);
  empty.Note = "The file is empty.";
  s->add({file("zeros.docx", zerosAt, 65536), broken, empty, file("words.txt", textAt, 12)});
  install(h);

  json z = h.json(h.get("/api/preview?id=0"));
  EXPECT_EQ(z["preview"]["status"], "erased");
  EXPECT_FALSE(z.contains("image"));
  EXPECT_EQ(z["file"]["status"], "erased");

  // The count is taken after id 0, so only the requests for ids 1 and 2 are measured.
  int reads = dev->reads;
  json b = h.json(h.get("/api/preview?id=1"));
  EXPECT_EQ(b["preview"], json::parse(R"({"type":"info","status":"damaged",
      "message":"This file is stored compressed by the file system."})"));
  json e = h.json(h.get("/api/preview?id=2"));
  EXPECT_EQ(e["preview"], json::parse(R"({"type":"info","status":"ok","message":"The file is empty."})"));
  EXPECT_EQ(dev->reads, reads);  // neither read the device

  json t = h.json(h.get("/api/preview?id=3"));
  EXPECT_EQ(t["preview"]["type"], "text");
  EXPECT_EQ(t["preview"]["text"], "plain words\n");

  json files = h.json(h.get("/api/files?sort=name&dir=asc"));
  std::map<std::string, std::string> status;
  // value("status", "") maps a file that has no status to "", as the last two checks expect.
  for (const json& f : files["files"]) status[f["name"]] = f.value("status", "");
  EXPECT_EQ(status["zeros.docx"], "erased");
  EXPECT_EQ(status["broken.jpg"], "damaged");
  EXPECT_EQ(status["empty.txt"], "");
  EXPECT_EQ(status["words.txt"], "");

  // The target check counts the erased and the damaged file as risky.
  json check = h.json(h.post("/api/target/check", R"({"path":"","ids":[0,1,2,3]})"));
  // Only id 0 (erased) and id 1 (damaged) count; the empty file and the text do not.
  EXPECT_EQ(check["risky"], 2) << check.dump();
}

// 301 files are one more than the cache holds. All of them read the same 12 bytes, so every fresh
// build reads the device.
TEST_F(PreviewApiTest, CacheKeepsTheLast300) {
  apptest::Harness h;
  std::vector<found::File> files;
  for (int i = 0; i < 301; i++) files.push_back(file("t" + std::to_string(i) + ".txt", textAt, 12));
  s->add(files);
  install(h);
  // Loading ids 0 to 300 in order fills the cache, and the last load pushes out id 0, the oldest.
  // Because hits do not renew, id 1 is the oldest after that, and rebuilding id 0 evicts it.
  for (int i = 0; i < 301; i++) ASSERT_EQ(h.get("/api/preview?id=" + std::to_string(i))->status, 200);

  int reads = dev->reads;
  h.get("/api/preview?id=300");  // still cached
  h.get("/api/preview?id=1");    // still cached: hits do not renew
  EXPECT_EQ(dev->reads, reads);
  h.get("/api/preview?id=0");    // evicted first: built again
  EXPECT_GT(dev->reads, reads);
  reads = dev->reads;
  h.get("/api/preview?id=1");    // ... which pushed out id 1
  EXPECT_GT(dev->reads, reads);
}

TEST_F(PreviewApiTest, ErrorsAndContainedFaults) {
  apptest::Harness h;
  // Nothing is installed yet, so the answer is 400 with "No scan".
  auto none = h.get("/api/preview?id=0");
  EXPECT_EQ(none->status, 400);
  EXPECT_EQ(h.json(none)["error"]["text"], "No scan");

  found::File host = file("live.txt", 0, 10);
  // A file with a HostPath is read from the host rather than from the device. Here that open
  // fails, and its error text becomes the message of a damaged preview.
  host.HostPath = "/somewhere/live.txt";
  // Boom.bin's extent starts at offset 100, the offset that explodeAt is set to below.
  s->add({file("words.txt", textAt, 12), host, file("boom.bin", 100, 50)});
  install(h);
  auto missing = h.get("/api/preview?id=99");
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(h.json(missing)["error"]["text"], "File not found");

  // Content that cannot be opened becomes a damaged preview.
  json hp = h.json(h.get("/api/preview?id=1"));
  EXPECT_EQ(hp["preview"]["status"], "damaged");
  EXPECT_EQ(hp["preview"]["message"], "No host files here");

  // A fault inside the preview is logged and shown as a fixed record.
  dev->explodeAt = 100;
  json boom = h.json(h.get("/api/preview?id=2"));
  EXPECT_EQ(boom["preview"], json::parse(R"({"type":"info","status":"unknown",
      "message":"This file cannot be previewed."})"));
  EXPECT_NE(h.log->Text().find("preview Users\\Ann\\boom.bin: panic: decoder exploded"), std::string::npos)
      << h.log->Text();

  // A closed scan gives no new previews.
  s->Close();
  // Id 0 was never previewed, so this request would need a new build, which a closed scan refuses.
  auto closed = h.get("/api/preview?id=0");
  EXPECT_EQ(closed->status, 400);
  EXPECT_EQ(h.json(closed)["error"]["text"], "This scan was closed");
}

}  // namespace
}  // namespace preview_test
