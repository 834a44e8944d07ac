// UTF-8 checks and UTF-16 decoding shared by the text, document and tag
// previews.
#include <cstdint>

#include "base/utf8.h"
#include "preview/handlers.h"

namespace preview {


bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = base::Utf8SeqLen(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view utf8Prefix(std::string_view s, size_t n) {
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    size_t l = base::Utf8SeqLen(s, i);
    if (l == 0 || i + l > n) break;
    i += l;
    end = i;
  }
  return s.substr(0, end);
}

std::string fixUtf8(std::string_view s, bool dropInvalid) {
  std::string out;
  out.reserve(s.size());
  bool inBad = false;
  for (size_t i = 0; i < s.size();) {
    size_t n = base::Utf8SeqLen(s, i);
    if (n == 0) {
      // A run of invalid bytes becomes one replacement character.
      if (!dropInvalid && !inBad) out += "\xEF\xBF\xBD";
      inBad = true;
      i++;
      continue;
    }
    inBad = false;
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string utf16(base::ByteSpan b, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) -> uint32_t { return bigEndian ? base::U16be(b, i) : base::U16le(b, i); };
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
      uint32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    // An unpaired surrogate cannot be written in UTF-8.
    appendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
  }
  return out;
}

}  // namespace preview
