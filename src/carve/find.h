// Searching raw bytes for short markers.
#pragma once

#include <cstring>
#include <string_view>

#include "base/bytes.h"

namespace carve {

inline constexpr size_t npos = size_t(-1);

// The index of the first occurrence of needle in b at or after from, or npos.
inline size_t Find(base::ByteSpan b, std::string_view needle, size_t from = 0) {
  if (needle.empty() || b.size() < needle.size()) return npos;
  const size_t last = b.size() - needle.size();
  const uint8_t first = uint8_t(needle[0]);
  while (from <= last) {
    const void* p = std::memchr(b.data() + from, first, last - from + 1);
    if (!p) return npos;
    size_t i = size_t(static_cast<const uint8_t*>(p) - b.data());
    if (std::memcmp(b.data() + i + 1, needle.data() + 1, needle.size() - 1) == 0) return i;
    from = i + 1;
  }
  return npos;
}

inline bool Contains(base::ByteSpan b, std::string_view needle) { return Find(b, needle) != npos; }

// The index of the last occurrence of needle that ends at or before limit, or npos.
inline size_t FindLast(base::ByteSpan b, std::string_view needle, size_t limit = npos) {
  if (limit < b.size()) b = b.first(limit);
  size_t found = npos;
  for (size_t i = Find(b, needle); i != npos; i = Find(b, needle, i + 1)) found = i;
  return found;
}

}  // namespace carve
