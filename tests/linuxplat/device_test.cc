/*
 * Tests linuxplat::Device's positioned reads. A subclass over an in-memory disk overrides readRaw
 * to record each offset and length that reaches the system, and whether the caller's buffer was
 * used. This lets the tests check how ReadAt widens unaligned requests to whole sectors, clips at
 * the reported size and zeroes what it did not fill. Further tests cover error text, opening a
 * missing path, and concurrent reads of a real image file and of a loop device with 4096-byte
 * sectors, where ReadAt must return exactly the medium's bytes.
 */
#include "linuxplat/device.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "fixtures/tools.h"
#include "loop_fixture.h"

namespace {

// A device over memory that records what reaches the system and can fail.
class RecordingDevice : public linuxplat::Device {
 public:
  // The descriptor -1 keeps every read inside readRaw. reportedSize is what ReadAt clips against,
  // so it can differ from disk.size() to simulate an unknown (0) size or a medium smaller than
  // reported.
  RecordingDevice(std::vector<uint8_t> disk, int64_t reportedSize, int sector)
      : Device(-1, reportedSize, sector, "mem"), disk_(std::move(disk)) {}
  struct Call {
    int64_t off;
    size_t n;
    // True when readRaw wrote straight into the caller's buffer rather than an internal bounce
    // buffer, found by comparing p with callerBuf.
    bool intoCaller;
  };
  std::vector<Call> calls;
  uint8_t* callerBuf = nullptr;
  bool failWithError = false;

 protected:
  base::ReadResult readRaw(uint8_t* p, size_t n, int64_t off) override {
    calls.push_back({off, n, p == callerBuf});
    size_t got = 0;
    // Copies only what the medium has from off onward, so a request crossing the end comes back
    // short: on a 2048-byte disk, off 1536 with n 512 gives 512, and off 2048 gives 0.
    if (off < int64_t(disk_.size())) got = std::min(n, disk_.size() - size_t(off));
    std::memcpy(p, disk_.data() + off, got);
    // The error still carries the bytes copied before it, like a partial read followed by a
    // failure.
    if (failWithError) return {got, base::Error("read mem: Input/output error")};
    return {got, {}};
  }

 private:
  std::vector<uint8_t> disk_;
};

TEST(Device, AlignmentAndEnds) {
  struct Case {
    const char* name;
    int64_t diskBytes;     // bytes the medium really has
    int64_t reported;      // the size the kernel reported (0: unknown)
    int sector;
    int64_t off;
    size_t len;
    std::vector<std::pair<int64_t, size_t>> raw;  // what reached the system
    size_t got;
    const char* err;  // "", "EOF", "unexpected EOF" or a system error
  };
  // Raw ranges are the sector-aligned cover of the request. Off 1000, len 100, sector 512 starts
  // at 1000 rounded down to 512 and ends at 1100 rounded up to 1536, one read of 1024. The request
  // is clipped to the reported size first: off 900, len 200 on a 1000-byte image keeps 100 bytes
  // and reads 512..1000, 488 bytes. With size 0 nothing is clipped, and a short raw read yields
  // "unexpected EOF" instead of "EOF".
  const std::vector<Case> cases = {
      {"unaligned inside", 8192, 8192, 512, 1000, 100, {{512, 1024}}, 100, ""},
      {"aligned goes straight", 8192, 8192, 512, 1024, 2048, {{1024, 2048}}, 2048, ""},
      {"past the end of a small device", 2048, 2048, 512, 0, 4096, {{0, 2048}}, 2048, "EOF"},
      {"unaligned over the end", 2048, 2048, 512, 2000, 100, {{1536, 512}}, 48, "EOF"},
      {"at the end", 2048, 2048, 512, 2048, 512, {}, 0, "EOF"},
      {"far past the end", 2048, 2048, 512, 1 << 20, 10, {}, 0, "EOF"},
      {"4 KiB sectors", 16384, 16384, 4096, 4097, 10, {{4096, 4096}}, 10, ""},
      {"unknown size is not clipped", 2048, 0, 512, 1024, 4096, {{1024, 4096}}, 1024, "unexpected EOF"},
      {"image ending inside a sector", 1000, 1000, 512, 900, 200, {{512, 488}}, 100, "EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> disk = fixtures::RandomBytes(size_t(c.diskBytes), 7);
    RecordingDevice dev(disk, c.reported, c.sector);
    std::vector<uint8_t> buf(c.len, 0xAA);
    dev.callerBuf = buf.data();
    base::ReadResult r = dev.ReadAt(buf, c.off);
    EXPECT_EQ(r.n, c.got);
    EXPECT_EQ(r.err ? r.err.text() : "", std::string(c.err));
    ASSERT_EQ(dev.calls.size(), c.raw.size());
    for (size_t i = 0; i < c.raw.size(); i++) {
      EXPECT_EQ(dev.calls[i].off, c.raw[i].first);
      EXPECT_EQ(dev.calls[i].n, c.raw[i].second);
      // Whole sectors (after clipping at the end) go straight into the caller's buffer.
      int64_t want = c.reported > 0 ? std::min<int64_t>(int64_t(c.len), c.reported - c.off) : int64_t(c.len);
      // Off 1024 with len 2048 reads in place, while off 1000 needs a bounce buffer because the
      // raw range starts before the caller's first byte.
      EXPECT_EQ(dev.calls[i].intoCaller, c.off % c.sector == 0 && want % c.sector == 0);
    }
    for (size_t i = 0; i < c.got; i++) ASSERT_EQ(buf[i], disk[size_t(c.off) + i]) << i;
    // Bytes ReadAt did not deliver come back zero rather than the 0xAA fill, so a caller never
    // sees stale contents.
    for (size_t i = c.got; i < c.len; i++) ASSERT_EQ(buf[i], 0) << i;
  }
}

TEST(Device, ErrorsAndEmptyReads) {
  RecordingDevice dev(fixtures::RandomBytes(4096, 1), 4096, 512);
  std::vector<uint8_t> buf(100, 0xAA);
  base::ReadResult neg = dev.ReadAt(buf, -1);
  EXPECT_EQ(neg.err.text(), "negative offset");
  // Even a rejected read zeroes the buffer, and nothing reaches readRaw.
  EXPECT_EQ(buf[0], 0);
  EXPECT_TRUE(dev.calls.empty());

  // An empty buffer succeeds with no bytes; reading nothing is not reported as EOF.
  base::ReadResult none = dev.ReadAt({}, 100);
  EXPECT_EQ(none.n, 0u);
  EXPECT_FALSE(none.err);

  // Size 0 means unknown, so the 2048-byte request goes through whole. The system error is
  // reported rather than "unexpected EOF", and the 1024 bytes before it still count.
  RecordingDevice bad(fixtures::RandomBytes(1024, 2), 0, 512);
  bad.failWithError = true;
  std::vector<uint8_t> big(2048, 0xAA);
  base::ReadResult r = bad.ReadAt(big, 0);
  EXPECT_EQ(r.n, 1024u);
  EXPECT_EQ(r.err.text(), "read mem: Input/output error");
  // Bytes past the failure point are zeroed as on a clean short read.
  EXPECT_EQ(big[1500], 0);
}

TEST(Device, OpenFailureNamesThePath) {
  auto dev = linuxplat::Device::Open("/nonexistent/disk");
  ASSERT_FALSE(dev);
  EXPECT_EQ(dev.error().text(), "open /nonexistent/disk: No such file or directory");
}

// Random reads of every alignment from several threads at once.
void readConcurrently(linuxplat::Device& dev, const std::vector<uint8_t>& truth) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(uint32_t(t + 1));
      for (int i = 0; i < 300; i++) {
        // off always lies below the size, so each read has at least one byte to return. len up to
        // 20000 spans many 512- and 4096-byte sectors and often crosses the end.
        int64_t off = int64_t(rng() % truth.size());
        size_t len = 1 + rng() % 20000;
        std::vector<uint8_t> buf(len);
        base::ReadResult r = dev.ReadAt(buf, off);
        size_t expect = std::min(len, truth.size() - size_t(off));
        // A read counts as wrong if it returns other than min(len, bytes left), reports an error
        // when full or none when short, or delivers different bytes.
        if (r.n != expect || (r.n < len) != bool(r.err) ||
            std::memcmp(buf.data(), truth.data() + off, r.n) != 0)
          bad++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(Device, ImageFileReadsAreExact) {
  fixtures::TempDir tmp;
  // 100 bytes past 1 MiB, so the file ends inside a 512-byte sector.
  std::vector<uint8_t> truth = fixtures::RandomBytes((1 << 20) + 100, 3);
  fixtures::WriteFile(tmp / "disk.img", truth);
  auto dev = linuxplat::Device::Open(tmp / "disk.img");
  ASSERT_TRUE(dev) << dev.error().text();
  EXPECT_EQ((*dev)->Size(), int64_t(truth.size()));
  EXPECT_EQ((*dev)->SectorSize(), 512);
  readConcurrently(**dev, truth);
  // The tail after the last whole sector is reachable.
  std::vector<uint8_t> tail(100);
  base::ReadResult r = (*dev)->ReadAt(tail, int64_t(truth.size()) - 100);
  EXPECT_EQ(r.n, 100u);
  EXPECT_FALSE(r.err);
  // Close returns an error value that is empty on success.
  EXPECT_FALSE((*dev)->Close());
  EXPECT_TRUE((*dev)->Close());  // a second close fails
}

TEST(Device, LoopDeviceWithLargeSectors) {
  if (!lptest::CanUseLoop()) GTEST_SKIP() << "needs root and loop devices";
  fixtures::TempDir tmp;
  std::vector<uint8_t> truth = fixtures::RandomBytes(4 << 20, 4);
  fixtures::WriteFile(tmp / "disk.img", truth);
  lptest::Loop loop(tmp / "disk.img", true, 4096);
  ASSERT_TRUE(loop.ok()) << loop.error();
  auto dev = linuxplat::Device::Open(loop.dev());
  ASSERT_TRUE(dev) << dev.error().text();
  EXPECT_EQ((*dev)->SectorSize(), 4096);
  EXPECT_EQ((*dev)->Size(), int64_t(truth.size()));
  // The descriptor is read-only.
  int flags = fcntl((*dev)->Fd(), F_GETFL);
  EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
  readConcurrently(**dev, truth);
  std::vector<uint8_t> past(8192);
  // Starting 100 bytes before the end with an 8192-byte buffer yields those 100 bytes and an EOF
  // error.
  base::ReadResult r = (*dev)->ReadAt(past, int64_t(truth.size()) - 100);
  EXPECT_EQ(r.n, 100u);
  EXPECT_TRUE(base::IsEof(r.err));
}

}  // namespace
