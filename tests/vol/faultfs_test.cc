// The fault-injecting file system the read-error tests rely on: good bytes
// pass through unchanged, failing ranges give the kernel's EIO through the
// program's own file device, and the served file cannot be written.
#include "fixtures/faultfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "vol/device.h"

namespace vol {
namespace {

TEST(FaultFs, ServesBytesAndFailsChosenRanges) {
  fixtures::TempDir dir;
  std::vector<uint8_t> data = fixtures::RandomBytes(1 << 20, 7);
  fixtures::WriteFile(dir / "disk.img", data);
  // The fault range 40960..41472 is a single 512-byte sector. Reads that touch it should fail,
  // while all other reads must return the bytes of data.
  fixtures::FaultFs ffs(dir / "disk.img", {{40960, 41472}});
  if (!ffs.ok()) GTEST_SKIP() << ffs.why();

  auto dev = FileDevice::Open(ffs.Path());
  ASSERT_TRUE(dev.has_value());
  EXPECT_EQ((*dev)->Size(), int64_t(data.size()));

  struct Case {
    const char* name;
    int64_t off;
    size_t len;
    bool fails;
  };
  // The read across the sector covers 36864..45056, so the whole ReadFull fails even though most
  // of its bytes are good.
  const Case cases[] = {
      {"before the bad sector", 0, 40960, false},
      {"the bad sector itself", 40960, 512, true},
      {"a sector that shares its page", 40448, 512, false},
      {"a read across it", 36864, 8192, true},
      {"after it", 41472, 65536, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buf(c.len);
    base::Error err = ReadFull(**dev, buf, c.off);
    if (c.fails) {
      EXPECT_TRUE(err) << "read succeeded";
    } else {
      ASSERT_FALSE(err) << err.text();
      EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + c.off));
    }
  }
  bool sawFailure = false;
  // Reads() lists the requests the fault file system served. A negative result marks one it
  // failed, which proves the failure came from below the device.
  for (const auto& r : ffs.Reads()) sawFailure |= r.result < 0;
  EXPECT_TRUE(sawFailure);
  // Opening the served file for writing must fail.
  EXPECT_LT(::open(ffs.Path().c_str(), O_RDWR), 0);
  EXPECT_FALSE((*dev)->Close());
}

TEST(FaultFs, SlowRangesWait) {
  fixtures::TempDir dir;
  fixtures::WriteFile(dir / "disk.img", fixtures::RandomBytes(65536, 1));
  // Only the first 4096 bytes are slow. A 512-byte read at offset 0 falls inside them, so ReadFull
  // must take at least 250 ms.
  fixtures::FaultFs ffs(dir / "disk.img", {}, {{0, 4096, 300}});
  if (!ffs.ok()) GTEST_SKIP() << ffs.why();
  auto dev = FileDevice::Open(ffs.Path());
  ASSERT_TRUE(dev.has_value());
  std::vector<uint8_t> buf(512);
  auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(ReadFull(**dev, buf, 0));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_FALSE((*dev)->Close());
}

}  // namespace
}  // namespace vol
