/*
 * Walks the run list header by header, reading each little-endian length and signed offset and
 * accumulating offsets into absolute clusters while vcn advances by each count.
 */
#include "ntfs/runs.h"

namespace ntfs {

namespace {
constexpr uint64_t kMaxRunClusters = uint64_t(1) << 40;

uint64_t UnsignedLe(base::ByteSpan b, size_t off, size_t width) {
  uint64_t v = 0;
  for (size_t k = 0; k < width; k++) v |= uint64_t(b[off + k]) << (8 * k);
  return v;
}

int64_t SignedLe(base::ByteSpan b, size_t off, size_t width) {
  uint64_t v = UnsignedLe(b, off, width);
  // This sign-extends from the top byte: a 1-byte 0xFF becomes -1.
  if (width < 8 && (b[off + width - 1] & 0x80)) v |= ~uint64_t(0) << (8 * width);
  return int64_t(v);
}
}  // namespace

std::vector<Run> decodeRuns(base::ByteSpan b, int64_t vcn) {
  std::vector<Run> runs;
  int64_t lcn = 0;
  size_t i = 0;
  while (i < b.size()) {
    uint8_t h = b[i];
    if (h == 0) break;
    size_t L = h & 0x0F, O = h >> 4;
    if (L == 0 || L > 8 || O > 8 || 1 + L + O > b.size() - i) break;
    uint64_t n = UnsignedLe(b, i + 1, L);
    if (n < 1 || n > kMaxRunClusters) break;
    if (O > 0) {
      int64_t delta = SignedLe(b, i + 1 + L, O);
      // Deltas are relative to the previous run, so lcn carries over between runs, and a sparse
      // run leaves it unchanged.
      if (__builtin_add_overflow(lcn, delta, &lcn) || lcn < 0) break;
      runs.push_back({vcn, lcn, int64_t(n)});
    } else {
      runs.push_back({vcn, -1, int64_t(n)});
    }
    i += 1 + L + O;
    // On overflow the run just pushed is kept and decoding stops.
    if (__builtin_add_overflow(vcn, int64_t(n), &vcn)) break;
  }
  return runs;
}

}  // namespace ntfs
