// Bounds-checked views over bytes that someone else wrote. Byte order lives
// in the call (le/be), never in the host's order. A read outside the view
// yields 0 and marks the view bad (sticky), so a whole header can be read
// and checked once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace base {

using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

// Free readers at fixed offsets: 0 when out of bounds.
inline bool InBounds(ByteSpan b, size_t off, size_t n) {
  return off <= b.size() && n <= b.size() - off;
}
inline uint8_t U8(ByteSpan b, size_t off) { return off < b.size() ? b[off] : 0; }
inline uint16_t U16le(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 2)) return 0;
  return uint16_t(b[off] | (b[off + 1] << 8));
}
inline uint32_t U32le(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 4)) return 0;
  return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
         uint32_t(b[off + 3]) << 24;
}
inline uint64_t U64le(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 8)) return 0;
  return uint64_t(U32le(b, off)) | uint64_t(U32le(b, off + 4)) << 32;
}
inline uint16_t U16be(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 2)) return 0;
  return uint16_t(b[off] << 8 | b[off + 1]);
}
inline uint32_t U24be(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 3)) return 0;
  return uint32_t(b[off]) << 16 | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]);
}
inline uint32_t U32be(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 4)) return 0;
  return uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 |
         uint32_t(b[off + 3]);
}
inline uint64_t U64be(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 8)) return 0;
  return uint64_t(U32be(b, off)) << 32 | uint64_t(U32be(b, off + 4));
}
// Whether the bytes at off equal the text (false when out of bounds).
inline bool HasAt(ByteSpan b, size_t off, std::string_view sig) {
  if (!InBounds(b, off, sig.size())) return false;
  for (size_t i = 0; i < sig.size(); i++)
    if (b[off + i] != uint8_t(sig[i])) return false;
  return true;
}
inline ByteSpan Sub(ByteSpan b, size_t off, size_t n) {
  if (off > b.size()) return {};
  if (n > b.size() - off) n = b.size() - off;
  return b.subspan(off, n);
}

}  // namespace base
