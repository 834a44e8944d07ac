#include <ctime>

#include "carve/exif.h"

namespace carve {

namespace {

constexpr uint16_t kModel = 0x0110;
constexpr uint16_t kDateTime = 0x0132;
constexpr uint16_t kExifIFD = 0x8769;
constexpr uint16_t kDateTimeOriginal = 0x9003;

struct tiff {
  base::ByteSpan t;
  bool little;

  uint16_t u16(size_t o) const { return little ? base::U16le(t, o) : base::U16be(t, o); }
  uint32_t u32(size_t o) const { return little ? base::U32le(t, o) : base::U32be(t, o); }

  // Calls f(tag, entry offset) for each entry of the IFD at o that fits.
  template <class F>
  void walk(uint32_t o, F f) const {
    if (o < 8 || !base::InBounds(t, o, 2)) return;
    const int count = u16(o);
    for (int i = 0; i < count; i++) {
      const size_t e = size_t(o) + 2 + 12 * size_t(i);
      if (!base::InBounds(t, e, 12)) return;
      f(u16(e), e);
    }
  }

  // An entry's value read as text, whatever its type says.
  std::string text(size_t e) const {
    const uint32_t count = u32(e + 4);
    base::ByteSpan b;
    if (count > 4) {
      const uint32_t at = u32(e + 8);
      if (!base::InBounds(t, at, count)) return {};
      b = t.subspan(at, count);
    } else {
      b = t.subspan(e + 8, count);
    }
    // Texts end in NUL and are sometimes padded with spaces before it.
    std::string s(b.begin(), b.end());
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t lead = 0;
    while (lead < s.size() && space(s[lead])) lead++;
    s.erase(0, lead);
    while (!s.empty() && (space(s.back()) || s.back() == '\0')) s.pop_back();
    return s;
  }
};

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
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

ExifTexts ReadExif(base::ByteSpan b) {
  ExifTexts out;
  tiff t{b, false};
  if (base::HasAt(b, 0, "II")) {
    t.little = true;
  } else if (!base::HasAt(b, 0, "MM")) {
    return out;
  }
  if (!base::InBounds(b, 4, 4)) return out;
  uint32_t sub = 0;
  t.walk(t.u32(4), [&](uint16_t tag, size_t e) {
    if (tag == kModel) {
      out.Model = t.text(e);
    } else if (tag == kDateTime) {
      out.DateTime = t.text(e);
    } else if (tag == kExifIFD) {
      sub = t.u32(e + 8);
    }
  });
  t.walk(sub, [&](uint16_t tag, size_t e) {
    if (tag == kDateTimeOriginal) out.Original = t.text(e);
  });
  return out;
}

base::Time ExifTime(std::string_view s, int minYear, int maxYear) {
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
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  // -1 is also one second before 1970 in a UTC zone.
  if (t == time_t(-1) && !(year == 1969 && month == 12 && day == 31)) return {};
  return base::Time::FromUnix(int64_t(t));
}

}  // namespace carve
