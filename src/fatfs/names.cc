/*
 * Turns the raw bytes of FAT and exFAT folder entries into display names and instants. shortName
 * trims the blank-padded name and extension, restores or masks the first byte, applies the
 * lower-case flags and passes the joined text to cleanName. cleanName walks the text with Utf8At
 * and writes "_" for each rejected byte or character. dosTime unpacks the DOS bit fields and turns
 * that local reading into an instant, and exTime splits an exFAT stamp into the same two halves.
 */
#include "fatfs/names.h"

#include <ctime>

namespace fatfs {

namespace {

// Length of the valid UTF-8 sequence at s[i] and its code point, or 0 when
// the bytes there are not valid UTF-8.
size_t Utf8At(std::string_view s, size_t i, char32_t& cp) {
  auto b = [&](size_t k) { return uint8_t(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so the caller writes one "_" and
  // carries on at the next byte.
  if (s.size() - i < n) return 0;
  for (size_t k = 1; k < n; k++) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  // E0 80 80 decodes to 0, which is below 0x800 and so rejected as overlong, and ED A0 80 decodes
  // to the surrogate 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string_view TrimBlanks(base::ByteSpan b) {
  std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void Lower(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

}  // namespace

std::string cleanName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    size_t n = Utf8At(text, i, cp);
    // Each invalid byte becomes its own "_", so a lone code-page byte such as 0xE9 comes out as
    // "_".
    if (n == 0) {
      out += '_';
      i++;
      continue;
    }
    bool bad = cp < 0x20 || cp == 0xFFFD;
    for (char f : std::string_view("<>:\"/\\|?*"))
      if (cp == char32_t(f)) bad = true;
    if (bad)
      out += '_';
    else
      out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string shortName(base::ByteSpan entry, bool deleted) {
  std::string name(TrimBlanks(base::Sub(entry, 0, 8)));
  std::string ext(TrimBlanks(base::Sub(entry, 8, 3)));
  if (!name.empty()) {
    if (deleted)
      name[0] = '_';
    else if (uint8_t(name[0]) == 0x05)
      name[0] = char(0xE5);
  }
  // Windows NT keeps an all-lower-case name part and extension as flags.
  uint8_t flags = base::U8(entry, 12);
  if (flags & 0x08) Lower(name);
  if (flags & 0x10) Lower(ext);
  // With no extension no dot is added, so "README" stays "README" and does not become "README.".
  return cleanName(ext.empty() ? name : name + "." + ext);
}

base::Time dosTime(uint16_t date, uint16_t time, uint8_t tenMs) {
  int day = date & 0x1F;
  int month = (date >> 5) & 0x0F;
  int year = 1980 + (date >> 9);
  if (date == 0 || month < 1 || month > 12 || day == 0) return base::Time::Zero();
  base::Time asUtc =
      base::FromCivil(year, month, day, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
  // The fields are local time: find the instant whose local reading they are.
  int64_t off = base::LocalOffset(asUtc.sec);
  // The first guess uses the offset at the fields read as UTC. If the offset differs at the
  // guessed instant, as it can near a daylight-saving change, the second offset is used instead.
  int64_t t = asUtc.sec - off;
  int64_t off2 = base::LocalOffset(t);
  if (off2 != off) t = asUtc.sec - off2;
  if (tenMs > 199) tenMs = 0;
  // A tenMs of 150 adds one whole second plus the remaining 50 units of 10 ms.
  return base::Time::FromUnix(t + tenMs / 100, int64_t(tenMs % 100) * 10000000);
}

base::Time exTime(uint32_t ts, uint8_t tenMs) {
  return dosTime(uint16_t(ts >> 16), uint16_t(ts & 0xFFFF), tenMs);
}

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "\\" + name;
}

}  // namespace fatfs
