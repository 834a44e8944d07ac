// Sector-aligned reads of raw devices: what reaches the system is whole
// sectors at sector offsets, and the caller gets exactly its bytes.
#include <gtest/gtest.h>

#include <vector>

#include "vol/aligned_read.h"

namespace {

// A device of `size` bytes (byte i holds i mod 251) that records each raw
// request and, like a raw device, refuses unaligned ones.
struct RawDisk {
  explicit RawDisk(int64_t bytes) : size(bytes) {}
  int64_t size;
  int64_t sector = 512;
  std::vector<std::pair<int64_t, size_t>> asked;
  base::ReadResult operator()(uint8_t* p, size_t n, int64_t off) {
    asked.push_back({off, n});
    if (off % sector || n % sector) return {0, base::Error("unaligned")};
    size_t got = 0;
    for (; got < n && off + int64_t(got) < size; got++) p[got] = uint8_t((off + int64_t(got)) % 251);
    return {got, {}};
  }
};

base::ReadResult read(RawDisk& d, std::vector<uint8_t>& buf, int64_t off, int64_t size) {
  return vol::AlignedRead(buf, off, d.sector, size, std::ref(d));
}

TEST(AlignedRead, UnalignedRequestReadsTheCoveringSectors) {
  RawDisk d{1 << 20};
  std::vector<uint8_t> buf(100);
  base::ReadResult r = read(d, buf, 1000, d.size);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.n, 100u);
  ASSERT_EQ(d.asked.size(), 1u);
  EXPECT_EQ(d.asked[0], (std::pair<int64_t, size_t>{512, 1024}));
  for (size_t i = 0; i < buf.size(); i++) ASSERT_EQ(buf[i], uint8_t((1000 + i) % 251)) << i;
}

TEST(AlignedRead, PastTheEndGivesWhatIsThereAndEndOfData) {
  RawDisk d{2048};
  std::vector<uint8_t> buf(4096, 0xEE);
  base::ReadResult r = read(d, buf, 0, d.size);
  EXPECT_EQ(r.n, 2048u);
  EXPECT_TRUE(base::IsEof(r.err));
  EXPECT_EQ(buf[2047], uint8_t(2047 % 251));
  EXPECT_EQ(buf[2048], 0);
  EXPECT_EQ(buf[4095], 0);
  EXPECT_EQ(d.asked[0], (std::pair<int64_t, size_t>{0, 2048}));
}

TEST(AlignedRead, UnknownSizeIsNotClippedAndAShortAnswerIsUnexpected) {
  RawDisk d{1536};
  std::vector<uint8_t> buf(2048, 0xEE);
  base::ReadResult r = read(d, buf, 0, 0);
  EXPECT_EQ(r.n, 1536u);
  EXPECT_EQ(r.err.text(), "unexpected EOF");
  EXPECT_EQ(d.asked[0], (std::pair<int64_t, size_t>{0, 2048}));
  EXPECT_EQ(buf[1536], 0);
}

TEST(AlignedRead, EdgeRequests) {
  RawDisk d{4096};
  std::vector<uint8_t> none;
  EXPECT_FALSE(read(d, none, 100, d.size).err);
  std::vector<uint8_t> buf(10, 0xEE);
  EXPECT_EQ(read(d, buf, -1, d.size).err.text(), "negative offset");
  EXPECT_EQ(buf[0], 0);
  // At the end exactly: nothing to read, end of data.
  base::ReadResult r = read(d, buf, 4096, d.size);
  EXPECT_EQ(r.n, 0u);
  EXPECT_TRUE(base::IsEof(r.err));
  EXPECT_TRUE(d.asked.empty());
}

TEST(AlignedRead, AnErrorOfTheSystemIsPassedOnWithTheBytesBeforeIt) {
  auto failing = [](uint8_t* p, size_t n, int64_t) -> base::ReadResult {
    std::fill(p, p + n / 2, 7);
    return {n / 2, base::Error("read error")};
  };
  std::vector<uint8_t> buf(1024, 0xEE);
  base::ReadResult r = vol::AlignedRead(buf, 0, 512, 1 << 20, failing);
  EXPECT_EQ(r.n, 512u);
  EXPECT_EQ(r.err.text(), "read error");
  EXPECT_EQ(buf[511], 7);
  EXPECT_EQ(buf[512], 0);
}

}  // namespace
