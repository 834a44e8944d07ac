/*
 * Unit tests for ExtentReader and Content. ExtentReader maps a file's offsets onto device extents,
 * treats extents at -1 as zero-filled holes and bounds reads by the file's Size. Content chooses
 * which source a found file is read from. A counting device wraps an in-memory device, so a test
 * can check when the device is touched, and every reader sits over a pattern buffer whose bytes
 * are easy to predict.
 */
#include "found/content.h"

#include <gtest/gtest.h>

#include <numeric>

namespace found {
namespace {

// A device that records whether it was read and can fail short.
class CountingDevice : public vol::MemDevice {
 public:
  using MemDevice::MemDevice;
  // Counts each ReadAt before handing it to the in-memory device, so tests can prove that holes
  // and resident bytes never reach the device.
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    reads++;
    return MemDevice::ReadAt(buf, off);
  }
  int reads = 0;
};

// Byte i is i*7+1 cut to eight bits, so each offset holds a predictable value; for example, index
// 2 holds 15.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 7 + 1);
  return b;
}

TEST(ExtentReader, ServesExactlySizeBytes) {
  auto data = pattern(20000);
  CountingDevice dev(data);
  // File: 4,000 bytes at 1,000, a 2,000-byte hole, 4,000 bytes at 10,000;
  // 10,000 bytes of extents for a Size of 12,000.
  ExtentReader r(&dev, {{1000, 4000}, {-1, 2000}, {10000, 4000}}, 12000);
  // Expected byte at each file offset. Offsets 0..4000 map to device 1000 onward and 4000..6000
  // are the hole. Offsets 6000..10000 map to device 10000 onward, and 10000..12000 lie past the
  // extents but within Size, so they read as zeros.
  auto expectAt = [&](int64_t fileOff) -> uint8_t {
    if (fileOff < 4000) return data[size_t(1000 + fileOff)];
    if (fileOff < 6000) return 0;
    if (fileOff < 10000) return data[size_t(10000 + fileOff - 6000)];
    return 0;
  };
  struct Case {
    const char* name;
    int64_t off;
    size_t len;
    size_t wantN;
    bool eof;
  };
  // Worked case: a read of 2100 bytes at 3990 takes 10 bytes from the first extent, 2000 zeros
  // from the hole and 90 bytes from device 10000. A read reaching past Size is cut at Size and
  // reports EOF, while a read ending exactly at Size, like the whole file, reports no error.
  const Case cases[] = {
      {"inside the first extent", 100, 50, 50, false},
      {"across the hole", 3990, 2100, 2100, false},
      {"the uncovered tail reads as zeros", 9990, 2010, 2010, false},
      {"Size - 5 with 100 bytes", 11995, 100, 5, true},
      {"at Size", 12000, 10, 0, true},
      {"whole file", 0, 12000, 12000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buf(c.len, 0xEE);
    base::ReadResult res = r.ReadAt(buf, c.off);
    EXPECT_EQ(res.n, c.wantN);
    EXPECT_EQ(base::IsEof(res.err), c.eof);
    EXPECT_EQ(bool(res.err), c.eof);
    for (size_t i = 0; i < c.wantN; i++) ASSERT_EQ(buf[i], expectAt(c.off + int64_t(i))) << i;
    // Bytes past the count must be zero, not the 0xEE fill, so the reader clears the unread tail
    // of the caller's buffer.
    for (size_t i = c.wantN; i < buf.size(); i++) ASSERT_EQ(buf[i], 0) << i;
  }
}

TEST(ExtentReader, HolesNeverTouchTheDevice) {
  CountingDevice dev(pattern(100));
  ExtentReader r(&dev, {{0, 10}, {-1, 50}, {20, 10}}, 70);
  std::vector<uint8_t> buf(40);
  // File offsets 15..55 lie wholly inside the hole, which covers 10..60, so all 40 bytes are zeros
  // and the device is never read.
  base::ReadResult res = r.ReadAt(buf, 15);
  EXPECT_EQ(res.n, 40u);
  EXPECT_EQ(dev.reads, 0);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ExtentReader, ShortDeviceReadIsAnError) {
  CountingDevice dev(pattern(100));
  // The second extent reaches past the device's end.
  ExtentReader r(&dev, {{0, 10}, {95, 20}}, 30);
  std::vector<uint8_t> buf(30);
  base::ReadResult res = r.ReadAt(buf, 0);
  // Ten bytes come from device 0..10, but only 5 of the 20 at device 95 exist before the 100-byte
  // device ends, which gives 15 bytes and an error.
  EXPECT_EQ(res.n, 15u);
  EXPECT_TRUE(res.err);
  EXPECT_EQ(vol::ReadFull(r, buf, 0).text(), "unexpected EOF");
  // A run list with absurd numbers ends the read instead of overflowing.
  ExtentReader bad(&dev, {{INT64_MAX - 5, 100}, {0, INT64_MAX}}, 200);
  std::vector<uint8_t> b2(200);
  // The first extent's end, INT64_MAX-5 plus 100, cannot be formed in int64, so the reader must
  // report an error rather than read from a wrapped offset.
  EXPECT_TRUE(bad.ReadAt(b2, 0).err);
}

// Content checks in this order: Damaged beats everything, a HostPath needs the opener, Resident
// bytes come before Extents, and Extents are read from the device last.
TEST(Content, PicksTheSourceInOrder) {
  CountingDevice dev(pattern(100));
  int opened = 0;
  HostOpener host = [&](const std::string&) -> base::Result<std::unique_ptr<vol::ReaderAt>> {
    opened++;
    return std::unique_ptr<vol::ReaderAt>(std::make_unique<ResidentReader>(std::vector<uint8_t>{9, 9}));
  };
  File f;
  f.Size = 2;
  f.Damaged = true;
  f.HostPath = "C:\\x";
  EXPECT_EQ(Content(&dev, f, host).error().text(),
            "this file is stored compressed or encrypted by the file system and cannot be recovered");
  EXPECT_TRUE(Content(&dev, f, host).error().Is(base::ErrKind::Damaged));

  f.Damaged = false;
  // Without an opener a HostPath file cannot be read; with one, the opener runs once for the
  // single call.
  EXPECT_EQ(Content(&dev, f).error().text(), "this file can only be read on the computer it was found on");
  ASSERT_TRUE(Content(&dev, f, host));
  EXPECT_EQ(opened, 1);

  f.HostPath.clear();
  f.Resident = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  f.Extents = {{0, 50}};
  auto res = Content(&dev, f, host);
  ASSERT_TRUE(res);
  std::vector<uint8_t> buf(5, 0xEE);
  // Resident holds 3 bytes while Size is 2, yet a read from 1 yields 2 and 3 and then EOF. The
  // resident bytes bound the read, and the device stays unread even though Extents are set.
  base::ReadResult rr = (*res)->ReadAt(buf, 1);
  EXPECT_EQ(rr.n, 2u);
  EXPECT_TRUE(base::IsEof(rr.err));
  EXPECT_EQ(buf, (std::vector<uint8_t>{2, 3, 0, 0, 0}));
  EXPECT_EQ(dev.reads, 0);
  EXPECT_TRUE(base::IsEof((*res)->ReadAt(buf, 3).err));

  f.Resident.reset();
  f.Size = 50;
  // With Resident gone and Size raised to 50, the {0, 50} extent is read from the device, so byte
  // 1 matches the pattern's byte 1.
  res = Content(&dev, f, host);
  ASSERT_TRUE(res);
  EXPECT_FALSE(vol::ReadFull(**res, buf, 0));
  EXPECT_EQ(buf[1], pattern(100)[1]);
}

}  // namespace
}  // namespace found
