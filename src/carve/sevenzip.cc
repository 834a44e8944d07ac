// 7z: a 32-byte signature header whose start header points at the next
// header (12 signed 64-bit offset after the signature header, 20 its size).
#include "carve/validators.h"

namespace carve {

namespace {
constexpr int64_t kMaxNextHeader = 1073741824;
constexpr int64_t kMaxNextOffset = 68719476736;
}  // namespace

int64_t sevenZip(reader& rd, int64_t off) {
  Bytes b = rd.at(off, 32);
  if (b.size() < 32) return 0;
  const int64_t nextOffset = int64_t(base::U64le(b, 12));
  const uint64_t nextSize = base::U64le(b, 20);
  if (nextOffset < 0 || nextSize < 1 || nextSize > uint64_t(kMaxNextHeader) ||
      nextOffset > kMaxNextOffset)
    return 0;
  return 32 + nextOffset + int64_t(nextSize);
}

}  // namespace carve
