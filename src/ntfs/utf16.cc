/*
 * Converts little-endian UTF-16 bytes to UTF-8 one unit at a time, combining surrogate pairs and
 * writing U+FFFD for any surrogate left unpaired.
 */
#include "ntfs/utf16.h"

namespace ntfs {

namespace {

// Picks the 1- to 4-byte form by range; the largest value callers pass is 0x10FFFF, from a pair of
// 0xDBFF and 0xDFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

bool IsHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16le(base::ByteSpan b) {
  size_t units = b.size() / 2;
  std::string out;
  // ASCII takes one byte per unit, so this size is exact for it, and longer output grows the
  // string.
  out.reserve(units);
  for (size_t i = 0; i < units; i++) {
    uint16_t u = base::U16le(b, 2 * i);
    if (u < 0x80) {
      out.push_back(char(u));
      continue;
    }
    if (IsHigh(u) && i + 1 < units) {
      uint16_t next = base::U16le(b, 2 * (i + 1));
      if (IsLow(next)) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (next - 0xDC00));
        i++;
        continue;
      }
    }
    // This is reached by a low surrogate with no high one before it, or by a high one that has no
    // low one after it, including a high one in the last unit.
    if (IsHigh(u) || IsLow(u)) {
      AppendUtf8(out, 0xFFFD);
      continue;
    }
    AppendUtf8(out, u);
  }
  return out;
}

}  // namespace ntfs
