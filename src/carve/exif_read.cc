/*
 * Reads EXIF texts from a TIFF block in memory by wrapping the span in a reader callback for the
 * TIFF walk, and turns EXIF date text into a time after checking its layout, field ranges and
 * calendar.
 */
#include <algorithm>
#include <ctime>

#include "carve/exif.h"

namespace carve {

namespace {

// Returns -1 on any non-digit, so a field such as " 5" fails the range checks below.
int digits(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; i++) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

int daysIn(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year and 1900 is not, so daysIn(2024, 2) is 29 and daysIn(1900,
  // 2) is 28.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

ExifTexts ReadExif(base::ByteSpan b) {
  // Requests are clipped to the span and anything outside gives empty bytes. There is no holder
  // because the view borrows b for the length of the walk.
  AtFn at = [b](int64_t off, int64_t n) -> Bytes {
    if (off < 0 || n <= 0 || uint64_t(off) >= b.size()) return {};
    return Bytes(nullptr, b.subspan(size_t(off), size_t(std::min<uint64_t>(uint64_t(n), b.size() - uint64_t(off)))));
  };
  return WalkTiff(at, int64_t(b.size())).texts;
}

base::Time ExifTime(std::string_view s, int minYear, int maxYear) {
  // Only the exact form "2019:07:14 08:30:00" passes: 19 characters with separators at fixed
  // places.
  if (s.size() != 19 || s[4] != ':' || s[7] != ':' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
    return {};
  const int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  const int hour = digits(s, 11, 2), min = digits(s, 14, 2), sec = digits(s, 17, 2);
  if (year < 0 || year < minYear || year > maxYear || month < 1 || month > 12 || day < 1 ||
      day > daysIn(year, month) || hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 ||
      sec > 59)
    return {};
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // -1 lets mktime decide whether daylight saving applies on that date in the local zone.
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  // -1 is also one second before 1970 in a UTC zone.
  if (t == time_t(-1) && !(year == 1969 && month == 12 && day == 31)) return {};
  return base::Time::FromUnix(int64_t(t));
}

}  // namespace carve
