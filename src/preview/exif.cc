// The capture time and camera model of a JPEG, from its first EXIF block.
//
// JPEG segments: FF, marker, 16-bit big-endian length (counting itself).
// EXIF payload: "Exif\0\0", then a TIFF block: "II" (little-endian) or
// "MM" (big-endian), 16-bit 42, 32-bit offset of IFD0. An IFD is a 16-bit
// count of 12-byte entries: tag, type, count, value or offset.
#include <time.h>

#include <cctype>
#include <cstdio>

#include "preview/handlers.h"

namespace preview {

namespace {

constexpr uint16_t kTagModel = 272, kTagExifIFD = 34665, kTagTakenOriginal = 36867;

struct Tiff {
  base::ByteSpan t;
  bool little;
  uint16_t u16(size_t off) const { return little ? base::U16le(t, off) : base::U16be(t, off); }
  uint32_t u32(size_t off) const { return little ? base::U32le(t, off) : base::U32be(t, off); }

  // The entry's value read as text, whatever its type says.
  std::string text(size_t entry) const {
    uint32_t count = u32(entry + 4);
    base::ByteSpan b;
    if (count > 4) {
      uint32_t off = u32(entry + 8);
      if (!base::InBounds(t, off, count)) return "";
      b = t.subspan(off, count);
    } else {
      b = t.subspan(entry + 8, count);
    }
    std::string s(b.begin(), b.end());
    auto space = [](char c) { return std::isspace(uint8_t(c)) != 0; };
    while (!s.empty() && space(s.back())) s.pop_back();
    size_t lead = 0;
    while (lead < s.size() && space(s[lead])) lead++;
    s.erase(0, lead);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }

  // Calls fn(tag, entry offset) for each entry of the IFD at o that fits.
  template <class Fn>
  void walk(uint32_t o, Fn&& fn) const {
    if (o < 8 || !base::InBounds(t, o, 2)) return;
    uint16_t cnt = u16(o);
    for (uint32_t i = 0; i < cnt; i++) {
      size_t e = size_t(o) + 2 + 12 * size_t(i);
      if (!base::InBounds(t, e, 12)) return;
      fn(u16(e), e);
    }
  }
};

// "YYYY:MM:DD HH:MM:SS" in the local time zone; zero time when malformed.
base::Time parseTaken(const std::string& s) {
  int y, mo, d, h, mi, se;
  char tail;
  if (s.size() != 19 || s[4] != ':' || s[7] != ':' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
    return base::Time::Zero();
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (!std::isdigit(uint8_t(s[i]))) return base::Time::Zero();
  if (std::sscanf(s.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &tail) != 6)
    return base::Time::Zero();
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 ||
      mi > 59 || se > 59)
    return base::Time::Zero();
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == time_t(-1) && !(y == 1969 && mo == 12 && d == 31)) return base::Time::Zero();
  return base::Time::FromUnix(int64_t(t));
}

}  // namespace

ExifFacts parseExif(base::ByteSpan t) {
  ExifFacts out;
  Tiff tiff{t, true};
  if (base::HasAt(t, 0, "II")) {
    tiff.little = true;
  } else if (base::HasAt(t, 0, "MM")) {
    tiff.little = false;
  } else {
    return out;
  }
  uint32_t sub = 0;
  tiff.walk(tiff.u32(4), [&](uint16_t tag, size_t e) {
    if (tag == kTagModel) out.model = tiff.text(e);
    if (tag == kTagExifIFD) sub = tiff.u32(e + 8);
  });
  tiff.walk(sub, [&](uint16_t tag, size_t e) {
    if (tag == kTagTakenOriginal) out.taken = parseTaken(tiff.text(e));
  });
  return out;
}

ExifFacts exif(base::ByteSpan f) {
  size_t pos = 2;
  while (pos + 4 < f.size() && pos < 262144) {
    if (f[pos] != 0xFF) break;
    uint8_t m = f[pos + 1];
    if (m == 0xDA) break;
    size_t l = base::U16be(f, pos + 2);
    if (l < 2) break;
    if (m == 0xE1 && l >= 17 && base::InBounds(f, pos + 2, l) && base::HasAt(f, pos + 4, {"Exif\0\0", 6}))
      return parseExif(f.subspan(pos + 4 + 6, l - 2 - 6));
    pos += l + 2;
  }
  return {};
}

}  // namespace preview
