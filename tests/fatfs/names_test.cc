// Short names, name cleaning and DOS times.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fatfs/names.h"
#include "fixtures/tools.h"
#include "mini.h"

namespace {

// Each case builds an archive short entry and then sets byte 12, which the expectations show
// lowercases the base name for 0x08 and the extension for 0x10; a deleted entry's first byte comes
// back as '_'.
TEST(ShortName, DeletedLiveCaseAndCodePageBytes) {
  struct Case {
    std::string name11;
    uint8_t caseFlags;
    bool deleted;
    std::string want;
  };
  const Case cases[] = {
      {"\xE5" "BC     TXT", 0, true, "_BC.TXT"},
      {"\xE5" "BC     TXT", 0x08, true, "_bc.TXT"},
      {"\xE5" "BC     TXT", 0x18, true, "_bc.txt"},
      {"README  TXT", 0x10, false, "README.txt"},
      {"NOEXT      ", 0, false, "NOEXT"},
      {"\x05" "BC     TXT", 0, false, "_BC.TXT"},  // 0xE5 alone is not UTF-8
      {"\x81" "BC     TXT", 0, false, "_BC.TXT"},  // a code-page letter
      {"A*B     TXT", 0, false, "A_B.TXT"},
      {"           ", 0, true, ""},
  };
  for (const Case& c : cases) {
    mini::Entry e = mini::Short(c.name11, 0x20, 0, 0);
    e[12] = c.caseFlags;
    EXPECT_EQ(fatfs::shortName(e, c.deleted), c.want) << c.name11;
  }
}

TEST(CleanName, ReplacesWhatWindowsForbidsAndBrokenText) {
  EXPECT_EQ(fatfs::cleanName("a<b>c:d\"e/f\\g|h?i*j"), "a_b_c_d_e_f_g_h_i_j");
  // The explicit length 10 keeps the literal's terminating NUL, so the tab, the 0x01 and the NUL
  // each turn into '_'.
  EXPECT_EQ(fatfs::cleanName(std::string("tab\there\x01", 10)), "tab_here__");  // and a NUL
  EXPECT_EQ(fatfs::cleanName("r\xC3\xA9sum\xC3\xA9 \xE6\x96\x87.txt"), "r\xC3\xA9sum\xC3\xA9 \xE6\x96\x87.txt");
  EXPECT_EQ(fatfs::cleanName("bad\xEF\xBF\xBD" "x"), "bad_x");         // U+FFFD
  // Each byte of an unfinished or invalid UTF-8 sequence gets its own '_', while a whole U+FFFD
  // becomes a single '_'.
  EXPECT_EQ(fatfs::cleanName("cut\xE6\x96"), "cut__");                // truncated sequence
  EXPECT_EQ(fatfs::cleanName("\xED\xA0\x80"), "___");                 // encoded surrogate
  EXPECT_EQ(fatfs::cleanName("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");  // emoji stays
}

// DosTime fields are read as local time, so each test pins TZ to UTC; had_ keeps an unset TZ apart
// from an empty one when TearDown restores it.
class DosTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    old_ = tz ? tz : "";
    had_ = tz != nullptr;
    fixtures::SetEnv("TZ", "UTC");
    fixtures::ReadTimeZone();
  }
  void TearDown() override {
    fixtures::SetEnv("TZ", had_ ? old_.c_str() : nullptr);
    fixtures::ReadTimeZone();
  }
  // Packs year-1980 into bits 9-15, month into 5-8 and day into 0-4, e.g. Date(2020, 9, 13) =
  // 40<<9 | 9<<5 | 13 = 20781.
  static uint16_t Date(int y, int m, int d) { return uint16_t((y - 1980) << 9 | m << 5 | d); }
  // Seconds are stored halved in five bits, so an odd second loses one: Time(12, 26, 40) = 12<<11
  // | 26<<5 | 20.
  static uint16_t Time(int h, int m, int s) { return uint16_t(h << 11 | m << 5 | s / 2); }
  std::string old_;
  bool had_ = false;
};

TEST_F(DosTime, DecodesRollsOverAndRejectsImpossibleDates) {
  EXPECT_EQ(base::Rfc3339(fatfs::dosTime(Date(2020, 9, 13), Time(12, 26, 40))),
            "2020-09-13T12:26:40Z");
  // Hour 24 and 62 seconds roll over into the next units.
  EXPECT_EQ(base::Rfc3339(fatfs::dosTime(Date(2021, 12, 31), uint16_t(24 << 11 | 59 << 5 | 31))),
            "2022-01-01T01:00:02Z");
  // A zero date has month 0, so it is rejected like the impossible dates below even though its
  // time is valid.
  EXPECT_TRUE(fatfs::dosTime(0, Time(1, 2, 4)).IsZero());
  EXPECT_TRUE(fatfs::dosTime(Date(2020, 13, 1), 0).IsZero());
  EXPECT_TRUE(fatfs::dosTime(Date(2020, 0, 1), 0).IsZero());
  EXPECT_TRUE(fatfs::dosTime(Date(2020, 5, 0), 0).IsZero());
  // exTime takes the date in the high 16 bits and the time in the low 16.
  EXPECT_EQ(base::Rfc3339(fatfs::exTime(uint32_t(Date(2001, 2, 3)) << 16 | Time(4, 5, 6))),
            "2001-02-03T04:05:06Z");
}

TEST_F(DosTime, TenMillisecondByteAddsUpToTwoSeconds) {
  const uint16_t d = Date(2020, 9, 13), t = Time(12, 26, 40);
  for (auto [tenMs, want] : std::vector<std::pair<uint8_t, const char*>>{
           {0, "2020-09-13T12:26:40Z"},
           {7, "2020-09-13T12:26:40.07Z"},
           {150, "2020-09-13T12:26:41.5Z"},
           {199, "2020-09-13T12:26:41.99Z"},
           {200, "2020-09-13T12:26:40Z"},  // out of range: damage, left out
       }) {
    // The byte counts hundredths of a second, so 150 adds 1.5 s; only 0-199 is taken.
    EXPECT_EQ(base::Rfc3339(fatfs::dosTime(d, t, tenMs)), want) << int(tenMs);
    EXPECT_EQ(base::Rfc3339(fatfs::exTime(uint32_t(d) << 16 | t, tenMs)), want) << int(tenMs);
  }
}

TEST_F(DosTime, FieldsAreLocalTime) {
  // In POSIX notation CET-1 means one hour ahead of UTC, so 10:00 local is 09:00Z.
  fixtures::SetEnv("TZ", "CET-1");
  fixtures::ReadTimeZone();
  EXPECT_EQ(base::Rfc3339(fatfs::dosTime(Date(2020, 1, 15), Time(10, 0, 0))),
            "2020-01-15T09:00:00Z");
}

}  // namespace
