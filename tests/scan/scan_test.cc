// The scan object: its task's end states, the file list, the device guard
// and the progress record. Devices here have no file system, so the whole
// device is carved; 64-byte BMP headers are the finds.
#include "scan/scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "scan/fake_device.h"
#include "scan/scanning.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t MiB = 1 << 20;

// Writes only the 18 header bytes and does not check that at + 18 fits in d. The other bytes keep
// the zeros the buffer was made with, and the scan lists each find as 64 bytes from `at`.
void putBMP(std::vector<uint8_t>& d, size_t at) {
  const uint8_t hdr[18] = {'B', 'M', 64, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 40, 0, 0, 0};
  std::copy(std::begin(hdr), std::end(hdr), d.begin() + long(at));
}

using Log = scantest::LogLines;

// The ID reappears in the log line "Scan of img:1 ended". No FS is set, so the scan itself must
// find, or fail to find, a file system.
vol::Drive volumeDrive() {
  vol::Drive d;
  d.ID = "img:1";
  d.Kind = "volume";
  return d;
}

// Polls up to 1000 times at 5 ms, about 5 seconds. ASSERT_EQ returns only from this helper, so a
// timeout marks the test failed while its caller keeps running.
void waitPhase(scan::Scan& s, const std::string& phase) {
  for (int i = 0; i < 1000 && s.Progress().Phase != phase; i++) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(s.Progress().Phase, phase);
}

// Three files in all: the recycle entry, which counts as a document, and the two BMPs, which count
// as photos. The recycle entry takes ID 0, and the deep finds are named and numbered in the order
// of their offsets.
TEST(Scan, WholeDeviceScanListsRecycleFirstThenDeepFinds) {
  std::vector<uint8_t> data(8 * MiB);
  putBMP(data, 1 * MiB);
  putBMP(data, 5 * MiB + 512);
  auto dev = std::make_shared<scantest::FakeDevice>(data);
  scan::Options o;
  o.Deep = true;
  found::File rec;
  rec.Name = "letter.docx";
  rec.Source = found::Source::Recycle;
  rec.Chance = found::Chance::Good;
  o.Recycle = {rec};
  Log log;
  auto s = scan::Scan::Start(volumeDrive(), dev, o, log.fn());
  s->Wait();
  EXPECT_FALSE(s->Running());

  scan::Progress p = s->Progress();
  EXPECT_EQ(p.Phase, "done");
  EXPECT_TRUE(p.QuickEnd);
  EXPECT_TRUE(p.Deep);
  EXPECT_TRUE(p.DeepAll);
  EXPECT_EQ(p.FS, "");
  EXPECT_EQ(p.Notice,
            "No file system was recognized on this drive (formatted, damaged or RAW), so it is searched "
            "by content.");
  // The whole device is one region: 8 MiB = 8388608 bytes, as the deep-scan log line states. So
  // Done reaches Total exactly.
  EXPECT_EQ(p.Done, 8 * MiB);
  EXPECT_EQ(p.Total, 8 * MiB);
  EXPECT_EQ(p.Files, 3);
  EXPECT_EQ(p.Kinds, (std::map<std::string, int64_t>{{"document", 1}, {"photo", 2}}));

  auto [list, version] = s->Files();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "letter.docx");
  EXPECT_EQ(list[0].Ext, "docx");  // finished before listing
  EXPECT_EQ(list[1].Name, "Photo 000001.bmp");
  EXPECT_EQ(list[1].Dir, "Deep scan\\Photos");
  EXPECT_EQ(found::TextOf(list[1].Chance), "unknown");  // no allocation map rates it
  EXPECT_EQ(list[1].Extents, (std::vector<found::Extent>{{1 * MiB, 64}}));
  EXPECT_EQ(list[2].Name, "Photo 000002.bmp");
  for (size_t i = 0; i < list.size(); i++) EXPECT_EQ(list[i].ID, int(i));
  // Each add raises the version by one, as the list-view test below shows. The recycle entry and
  // the deep finds come in at least two adds.
  EXPECT_GE(version, 2);
  EXPECT_TRUE(log.has("Deep scan: 1 regions, 8388608 bytes, align 512"));
  EXPECT_TRUE(log.has("Scan of img:1 ended: done, 3 files, 0s"));
}

// Deep is left unset here, so the BMP at 1 MiB is never carved. The scan ends as soon as the quick
// part does.
TEST(Scan, WithoutDeepScanEndsRightAfterQuickEnd) {
  std::vector<uint8_t> data(2 * MiB);
  putBMP(data, 1 * MiB);
  auto s = scan::Scan::Start(volumeDrive(), std::make_shared<scantest::FakeDevice>(data), {}, nullptr);
  s->Wait();
  scan::Progress p = s->Progress();
  EXPECT_EQ(p.Phase, "done");
  EXPECT_TRUE(p.QuickEnd);
  EXPECT_EQ(p.Files, 0);
  EXPECT_FALSE(p.DeepAll);
}

// The device holds the scan inside its second 4 MiB block until released,
// after the first block's find was reported but not yet listed.
struct HeldDeepScan {
  Log log;  // outlives the scan, which logs until its task ends
  std::shared_ptr<scantest::FakeDevice> dev;
  std::shared_ptr<scan::Scan> s;
  HeldDeepScan() {
    std::vector<uint8_t> data(16 * MiB);
    putBMP(data, 1 * MiB);
    putBMP(data, 12 * MiB);  // beyond the point where the scan is stopped
    dev = std::make_shared<scantest::FakeDevice>(data);
    // The fake device blocks any read past this offset until Release. This keeps the scan in its
    // "deep" phase for as long as the test needs.
    dev->gateAt = 8 * MiB;
    scan::Options o;
    o.Deep = true;
    s = scan::Scan::Start(volumeDrive(), dev, o, log.fn());
  }
  // Releases the gate even when a test returns early. Otherwise the scan's task could stay blocked
  // in a read after the fixture is gone.
  ~HeldDeepScan() { dev->Release(); }
};

// Elapsed counts whole seconds, so waiting 1100 ms makes it at least 1. SkipDeep is called before
// Release, so the scan sees the skip when its read resumes. The find at 12 MiB is never reached.
TEST(Scan, SkipDeepEndsDoneWithNoticeAndKeepsFinds) {
  HeldDeepScan h;
  waitPhase(*h.s, "deep");
  // The elapsed time is live while the scan runs.
  std::this_thread::sleep_for(1100ms);
  EXPECT_GE(h.s->Progress().Elapsed, 1);
  EXPECT_TRUE(h.s->Running());
  h.s->SkipDeep();
  h.dev->Release();
  h.s->Wait();
  scan::Progress p = h.s->Progress();
  EXPECT_EQ(p.Phase, "done");
  EXPECT_EQ(p.Notice, "The deep scan was stopped: files it had not reached yet are not listed.");
  EXPECT_EQ(p.Error, "");
  ASSERT_EQ(p.Files, 1);
  EXPECT_EQ(h.s->File(0)->Extents[0].Off, 1 * MiB);
  // After the end the elapsed time is frozen.
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(h.s->Progress().Elapsed, p.Elapsed);
}

// Unlike SkipDeep, Stop ends the scan in phase "stopped". The notice stays the one about the
// missing file system.
TEST(Scan, StopDuringDeepScanEndsStoppedAndKeepsFinds) {
  HeldDeepScan h;
  h.dev->WaitAtGate();  // the first block's find is reported by now
  h.s->Stop();
  h.dev->Release();
  h.s->Wait();
  scan::Progress p = h.s->Progress();
  EXPECT_EQ(p.Phase, "stopped");
  EXPECT_EQ(p.Notice, "No file system was recognized on this drive (formatted, damaged or RAW), so it "
                      "is searched by content.");
  EXPECT_EQ(p.Files, 1);
  EXPECT_TRUE(h.log.has("Scan of img:1 ended: stopped, 1 files, "));
}

// The recycle entry is listed before carving begins, so it survives the exception. A crash logs a
// PANIC line and no "Scan of ... ended" line.
TEST(Scan, CrashInTheScanEndsFailedAndKeepsEarlierFiles) {
  std::vector<uint8_t> data(8 * MiB);
  auto dev = std::make_shared<scantest::FakeDevice>(data);
  dev->throwAt = 1 * MiB;  // the boot sector reads, the first carving block throws
  scan::Options o;
  o.Deep = true;
  found::File rec;
  rec.Name = "a.jpg";
  o.Recycle = {rec};
  Log log;
  auto s = scan::Scan::Start(volumeDrive(), dev, o, log.fn());
  s->Wait();
  scan::Progress p = s->Progress();
  EXPECT_EQ(p.Phase, "failed");
  EXPECT_EQ(p.Error, "internal error: device exploded");
  EXPECT_EQ(p.Files, 1);
  EXPECT_TRUE(log.has("PANIC in the scan: device exploded"));
  EXPECT_FALSE(log.has("Scan of"));
}

// The locked-volume signature sits at offset 3, the same place ntfsBoot writes its file-system
// name.
TEST(Scan, LockedBitLockerVolumeFails) {
  std::vector<uint8_t> data(1 * MiB);
  std::memcpy(data.data() + 3, "-FVE-FS-", 8);
  auto s = scan::Scan::Start(volumeDrive(), std::make_shared<scantest::FakeDevice>(data), {}, nullptr);
  s->Wait();
  EXPECT_EQ(s->Progress().Phase, "failed");
  EXPECT_EQ(s->Progress().Error,
            "this drive is encrypted with BitLocker and locked: unlock it in Windows (File Explorer → "
            "double-click the drive) and scan it again");
}

// The lease is held in an optional so that reset() can drop it in the middle of the test. Close
// blocks in its own thread until that lease is gone.
TEST(Scan, CloseWaitsForReadersAndClosesOnce) {
  auto dev = std::make_shared<scantest::FakeDevice>(std::vector<uint8_t>(1 * MiB));
  auto s = scan::Scan::Start(volumeDrive(), dev, {}, nullptr);
  std::optional<scan::Scan::Lease> use(s->Use());
  ASSERT_TRUE(*use);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    s->Close();
    closed = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(closed);  // a preview still reads the device
  EXPECT_EQ(dev->closes, 0);
  use.reset();
  closer.join();
  EXPECT_EQ(dev->closes, 1);
  // Once closed, Use gives a falsy lease. A second Close and the destructor leave the close count
  // at 1.
  EXPECT_FALSE(s->Use());
  s->Close();
  s.reset();  // the destructor closes nothing again
  EXPECT_EQ(dev->closes, 1);
}

// This Scan is built directly with no device and never started, so only add feeds its list. Views
// taken from Files keep the size they had when taken, even after later adds.
TEST(Scan, FileListViewsStayStableWhileTheListGrows) {
  scan::Scan s(volumeDrive(), nullptr, {}, nullptr);
  EXPECT_EQ(s.File(0), nullptr);
  auto [empty, v0] = s.Files();
  s.add({});
  auto [still, v1] = s.Files();
  EXPECT_EQ(v1, v0 + 1);  // an empty add still raises the version
  EXPECT_TRUE(still.empty());

  std::vector<found::File> batch(5000);
  for (size_t i = 0; i < batch.size(); i++) batch[i].Name = std::to_string(i), batch[i].Kind = found::Kind::Other;
  s.add(std::vector<found::File>(batch.begin(), batch.begin() + 4000));
  auto [first, v2] = s.Files();
  s.add(std::vector<found::File>(batch.begin() + 4000, batch.end()));  // crosses a chunk boundary
  auto [second, v3] = s.Files();
  EXPECT_EQ(first.size(), 4000u);
  EXPECT_EQ(second.size(), 5000u);
  EXPECT_EQ(v3, v2 + 1);
  EXPECT_EQ(first[3999].Name, "3999");
  EXPECT_EQ(second[4999].Name, "4999");
  // IDs are given by position in the whole list, not within each batch.
  EXPECT_EQ(second[4999].ID, 4999);
  EXPECT_EQ(std::distance(second.begin(), second.end()), 5000);

  EXPECT_EQ(s.File(-1), nullptr);
  EXPECT_EQ(s.File(5000), nullptr);
  ASSERT_NE(s.File(4999), nullptr);
  EXPECT_EQ(s.Progress().Kinds.at("other"), 5000);
}

// A reader samples every 97th entry while 50 batches of 1000 are appended. Any ID that does not
// match its index fails the test.
TEST(Scan, FileListReadersRunWhileTheTaskAppends) {
  scan::Scan s(volumeDrive(), nullptr, {}, nullptr);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      auto [list, v] = s.Files();
      for (size_t i = 0; i < list.size(); i += 97) ASSERT_EQ(list[i].ID, int(i));
    }
  });
  for (int b = 0; b < 50; b++) s.add(std::vector<found::File>(1000));
  stop = true;
  reader.join();
  EXPECT_EQ(s.Files().list.size(), 50000u);
}

// The keys are sorted before comparing, so their order in the JSON does not matter. error and
// notice appear only once they are non-empty. A default start time is written as the first instant
// of year 1.
TEST(Scan, ProgressJSONHasItsKeysAndOmitsEmptyTexts) {
  scan::Progress p;
  p.Phase = "deep";
  p.Kinds = {{"photo", 2}};
  nlohmann::json j = p;
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"deep", "deepAll", "done", "elapsed", "files", "fs", "kinds",
                                            "phase", "quickEnd", "started", "total"}));
  EXPECT_EQ(j["kinds"]["photo"], 2);
  EXPECT_EQ(j["started"], "0001-01-01T00:00:00Z");
  p.Error = "x";
  p.Notice = "y";
  j = p;
  EXPECT_EQ(j["error"], "x");
  EXPECT_EQ(j["notice"], "y");
}

}  // namespace
