// The paged reader behind every validator.
#include <gtest/gtest.h>

#include "carve/reader.h"
#include "fixtures/tools.h"

namespace carve {
namespace {

// Counts the device reads and can fail from a given offset on.
class CountingDevice : public vol::ReaderAt {
 public:
  explicit CountingDevice(std::vector<uint8_t> b, int64_t failFrom = INT64_MAX)
      : dev_(std::move(b)), failFrom_(failFrom) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    reads++;
    if (off + int64_t(buf.size()) > failFrom_) {
      size_t n = off < failFrom_ ? size_t(failFrom_ - off) : 0;
      dev_.ReadAt(buf.first(n), off);
      return {n, base::Error("input/output error")};
    }
    return dev_.ReadAt(buf, off);
  }
  int reads = 0;

 private:
  vol::MemDevice dev_;
  int64_t failFrom_;
};

TEST(Reader, JoinsPagesAndStopsAtTheEnd) {
  auto data = fixtures::RandomBytes(3 * pageSize + 100, 1);
  CountingDevice dev(data);
  reader rd(dev, int64_t(data.size()));

  Bytes across = rd.at(pageSize - 10, 30);
  ASSERT_EQ(across.size(), 30u);
  EXPECT_TRUE(std::equal(across.span().begin(), across.span().end(), data.begin() + pageSize - 10));

  Bytes tail = rd.at(3 * pageSize + 90, 50);  // the last page is short
  EXPECT_EQ(tail.size(), 10u);
  Bytes long_ = rd.at(2 * pageSize + 5, 2 * pageSize);
  EXPECT_EQ(long_.size(), size_t(pageSize - 5 + 100));

  EXPECT_TRUE(rd.at(int64_t(data.size()), 1).empty());
  EXPECT_TRUE(rd.at(-1, 10).empty());
  EXPECT_EQ(rd.at(int64_t(data.size()) - 1, 1).size(), 1u);
}

TEST(Reader, DropsTheOldestPageFirst) {
  auto data = fixtures::RandomBytes(20 * pageSize, 2);
  CountingDevice dev(data);
  reader rd(dev, int64_t(data.size()));
  for (int64_t p = 0; p < 16; p++) rd.at(p * pageSize, 1);
  EXPECT_EQ(dev.reads, 16);
  rd.at(0, 1);  // a hit does not refresh page 0's place
  EXPECT_EQ(dev.reads, 16);
  Bytes held = rd.at(16 * pageSize, 4);  // the 17th page drops page 0
  EXPECT_EQ(dev.reads, 17);
  rd.at(1, 1);
  EXPECT_EQ(dev.reads, 18);
  rd.at(2 * pageSize, 1);  // page 2 is still there; page 1 went for page 0
  EXPECT_EQ(dev.reads, 18);
  // A view stays valid after its page left the cache.
  for (int64_t p = 3; p < 20; p++) rd.at(p * pageSize, 1);
  EXPECT_TRUE(std::equal(held.span().begin(), held.span().end(), data.begin() + 16 * pageSize));
}

TEST(Reader, KeepsWhatAFailedReadDelivered) {
  auto data = fixtures::RandomBytes(2 * pageSize, 3);
  CountingDevice dev(data, pageSize + 1000);
  reader rd(dev, int64_t(data.size()));
  EXPECT_EQ(rd.at(pageSize + 990, 100).size(), 10u);
  EXPECT_TRUE(rd.at(pageSize + 1000, 1).empty());
  EXPECT_EQ(rd.at(pageSize - 10, 2000).size(), 1010u);
  EXPECT_EQ(dev.reads, 2);  // the short page stays cached
}

}  // namespace
}  // namespace carve
