/*
 * Measures one UTF-8 sequence from its lead byte, narrowing the allowed range of the second byte
 * for the lead bytes where overlong forms, surrogates or code points past U+10FFFF could otherwise
 * slip through.
 */
#include "base/utf8.h"

namespace base {

size_t Utf8SeqLen(std::string_view s, size_t i) {
  // Reads past the end give 0, so the checks below fail there instead of reading outside s.
  auto b = [&](size_t k) { return k < s.size() ? (unsigned char)s[k] : 0u; };
  unsigned c = b(i);
  if (c < 0x80) return i < s.size() ? 1 : 0;
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // E0 with a second byte below A0 would be an overlong form; ED with one above 9F would encode
    // a surrogate.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0 and C1 could only start overlong forms, and F5 to FF start no valid sequence.
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; k++)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace base
