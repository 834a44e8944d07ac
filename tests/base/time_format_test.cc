/*
 * Tests base time and formatting. Covers RFC 3339 text for a Time in both directions, where
 * fractions drop trailing zeros and the zero time is year 1. Also covers duration text, and a
 * Go-style Sprintf that writes bad verbs or argument counts into its output instead of failing.
 */
#include <gtest/gtest.h>

#include "base/format.h"
#include "base/time.h"

namespace base {
namespace {

TEST(Time, RFC3339AndTheZeroTime) {
  struct Case {
    Time t;
    const char* text;
  };
  const Case cases[] = {
      {Time::Zero(), "0001-01-01T00:00:00Z"},
      {Time::FromUnix(0), "1970-01-01T00:00:00Z"},
      {Time::FromUnix(1700000000, 500000000), "2023-11-14T22:13:20.5Z"},
      {Time::FromUnix(951782400, 123), "2000-02-29T00:00:00.000000123Z"},
      {Time::FromUnix(-1), "1969-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rfc3339(c.t), c.text);
    EXPECT_EQ(ParseRfc3339(c.text), c.t) << c.text;
  }
  EXPECT_TRUE(Time::Zero().IsZero());
  EXPECT_EQ(Time::Zero().UnixOrZero(), 0);
  // An offset is converted to UTC: 23:13:20+01:00 is the same moment as the 22:13:20Z case above.
  EXPECT_EQ(ParseRfc3339("2023-11-14T23:13:20+01:00"), Time::FromUnix(1700000000));
  // Text that cannot be parsed gives the zero Time.
  EXPECT_TRUE(ParseRfc3339("yesterday").IsZero());
}

TEST(Time, DurationText) {
  using namespace std::chrono;
  EXPECT_EQ(DurationText(Duration(0)), "0s");
  EXPECT_EQ(DurationText(milliseconds(850)), "850ms");
  EXPECT_EQ(DurationText(milliseconds(1234)), "1.234s");
  EXPECT_EQ(DurationText(milliseconds(1500)), "1.5s");
  EXPECT_EQ(DurationText(seconds(65)), "1m5s");
  EXPECT_EQ(DurationText(hours(2)), "2h0m0s");
}

TEST(Format, Verbs) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {Sprintf("%s and %d", "text", 42), "text and 42"},
      {Sprintf("%q", "a\"b\n"), "\"a\\\"b\\n\""},
      {Sprintf("%q", std::vector<std::string>{"a", "b"}), "[\"a\" \"b\"]"},
      {Sprintf("%v %v", true, std::vector<int>{1, 2}), "true [1 2]"},
      {Sprintf("%v", Error::Wrap("reading", Eof())), "reading: EOF"},
      {Sprintf("%w", Cancelled()), "context canceled"},
      {Sprintf("%v", std::chrono::milliseconds(1500)), "1.5s"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d", -7), "-7"},
      {Sprintf("%d %d", 1), "1 %!d(MISSING)"},
      {Sprintf("%d", 1, 2), "1%!(EXTRA 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace base
