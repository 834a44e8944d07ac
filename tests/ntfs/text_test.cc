#include <gtest/gtest.h>

#include "ntfs/filetime.h"
#include "ntfs/recycle_i.h"
#include "synth.h"

namespace ntfs {
namespace {

using ntfs_test::Put32;
using ntfs_test::Put64;
using ntfs_test::U16;

// The epoch offset is 116444736000000000 ticks, so 15 more ticks add 1500 ns. A time before 1970,
// as for tick 1, has negative seconds with positive nanoseconds.
TEST(FileTime, ConvertsAndRejectsOutOfRange) {
  struct Case {
    uint64_t ft;
    bool zero;
    int64_t sec;
    int32_t nsec;
  } cases[] = {
      {0, true, 0, 0},
      {116444736000000000ULL, false, 0, 0},               // 1970-01-01
      {116444736000000000ULL + 15, false, 0, 1500},       // 1.5 microseconds later
      {132000000000000000ULL, false, 1555526400, 0},      // 2019-04-17 18:40 UTC
      {0x01F0000000000000ULL, false, 2316685244, 848537600},  // the last accepted value (2043)
      {0x01F0000000000001ULL, true, 0, 0},
      {~uint64_t(0), true, 0, 0},
      {1, false, -11644473600, 100},                      // 1601-01-01 plus one tick
  };
  for (const Case& c : cases) {
    base::Time t = FileTime(c.ft);
    if (c.zero) {
      EXPECT_TRUE(t.IsZero()) << c.ft;
      continue;
    }
    EXPECT_EQ(t.sec, c.sec) << c.ft;
    EXPECT_EQ(t.nsec, c.nsec) << c.ft;
  }
}

// The claimed length goes at offset 24, and the path is resized to unitsPresent units, cutting it
// or zero-padding it.
std::vector<uint8_t> RecordV2(const std::string& path, uint32_t claimed, size_t unitsPresent,
                              uint64_t ft = 132000000000000000ULL) {
  std::vector<uint8_t> b(28);
  Put64(b, 0, 2);
  Put64(b, 8, 1234);
  Put64(b, 16, ft);
  Put32(b, 24, claimed);
  std::vector<uint8_t> p = U16(path);
  p.resize(unitsPresent * 2);
  b.insert(b.end(), p.begin(), p.end());
  return b;
}

TEST(RecycleI, ReadsBothVersions) {
  // Version 1 has a 24-byte header and a 520-byte (260-unit) path area, zero-padded after the
  // path.
  std::vector<uint8_t> v1(24 + 520);
  Put64(v1, 0, 1);
  Put64(v1, 16, 132000000000000000ULL);
  std::vector<uint8_t> p = U16("C:\\Users\\x\\Report.docx");
  std::copy(p.begin(), p.end(), v1.begin() + 24);
  auto r1 = ParseRecycleI(v1);
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->path, "C:\\Users\\x\\Report.docx");  // cut at the first NUL of the padding
  EXPECT_EQ(r1->deleted.sec, 1555526400);

  // A version 2 record with the NUL counted in its length.
  std::string path = "D:\\Projects\\Report.docx";  // 23 units, 24 with the NUL
  auto r2 = ParseRecycleI(RecordV2(path + std::string(1, '\0'), 24, 24));
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->path, path);
}

TEST(RecycleI, LengthAndVersionRules) {
  std::string p29(29, 'x');
  p29[0] = 'D', p29[1] = ':', p29[2] = '\\';
  struct Case {
    const char* what;
    std::vector<uint8_t> rec;
    bool ok;
  } cases[] = {
      {"claims 30 units, holds 29: one unit short is accepted", RecordV2(p29, 30, 29), true},
      {"claims 31 units, holds 29", RecordV2(p29, 31, 29), false},
      {"length 0", RecordV2(p29, 0, 29), false},
      {"huge length", RecordV2(p29, 0xFFFFFFFF, 29), false},
      {"path of two characters", RecordV2("D:", 2, 2), false},
      {"path of three characters", RecordV2("D:x", 3, 3), true},
      {"23 bytes", std::vector<uint8_t>(23), false},
  };
  // A claim one unit above what is present is accepted, but more is not, and a path needs at least
  // three characters.
  for (auto& c : cases) EXPECT_EQ(ParseRecycleI(c.rec).has_value(), c.ok) << c.what;

  std::vector<uint8_t> noLength = RecordV2(p29, 30, 29);
  noLength.resize(27);
  EXPECT_FALSE(ParseRecycleI(noLength)) << "version 2 without its length field";
  std::vector<uint8_t> v3 = RecordV2(p29, 29, 29);
  Put64(v3, 0, 3);
  EXPECT_FALSE(ParseRecycleI(v3)) << "unknown version";
  std::vector<uint8_t> v1short(25);
  Put64(v1short, 0, 1);
  // 26 bytes is the 24-byte header plus one UTF-16 unit.
  EXPECT_FALSE(ParseRecycleI(v1short)) << "version 1 under 26 bytes";
}

TEST(RecycleI, NetworkPathAndUnknownTime) {
  auto r = ParseRecycleI(RecordV2("\\\\server\\share\\x.txt", 20, 20, 0));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "\\\\server\\share\\x.txt");
  // A zero FILETIME leaves the deleted time zero instead of failing the parse.
  EXPECT_TRUE(r->deleted.IsZero());
}

}  // namespace
}  // namespace ntfs
