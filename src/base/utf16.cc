/*
 * Decodes UTF-16 in either byte order into UTF-8: a fast pass copies leading ASCII units in place,
 * then a second pass encodes the rest, joining surrogate pairs. A trailing odd byte is ignored.
 */
#include "base/utf16.h"

namespace base {

namespace {

bool isHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) {
  // Encodes in one to four bytes by range: U+00E9 becomes C3 A9.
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

std::string Utf16(ByteSpan b, bool bigEndian) {
  const size_t units = b.size() / 2;
  auto unit = [&](size_t i) -> uint32_t {
    return bigEndian ? U16be(b, 2 * i) : U16le(b, 2 * i);
  };
  // Most names are plain ASCII: one byte per unit, written in place.
  std::string out(units, '\0');
  size_t i = 0;
  for (; i < units; i++) {
    const uint32_t u = unit(i);
    if (u >= 0x80) break;
    out[i] = char(u);
  }
  // Trims the buffer to the ASCII prefix; the slow loop appends from unit i on.
  out.resize(i);
  for (; i < units; i++) {
    const uint32_t u = unit(i);
    if (u < 0x80) {
      out.push_back(char(u));
      continue;
    }
    // A high surrogate at the last unit has no partner and falls through to U+FFFD.
    if (isHigh(u) && i + 1 < units) {
      const uint32_t next = unit(i + 1);
      if (isLow(next)) {
        // A pair such as D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        i++;
        continue;
      }
    }
    // An unpaired surrogate cannot be written in UTF-8.
    AppendUtf8(out, isHigh(u) || isLow(u) ? 0xFFFD : u);
  }
  return out;
}

}  // namespace base
