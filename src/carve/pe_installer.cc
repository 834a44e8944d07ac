// Installers that append their data after the program's sections.
#include <algorithm>

#include <zlib.h>

#include "carve/carve.h"
#include "carve/pe_internal.h"

namespace carve {

namespace {
constexpr int64_t kMaxInnoResources = 8388608;
}

// NSIS "first header" at a 512-byte boundary after the loader:
//   0 flags; 4 DEADBEEF; 8 "NullsoftInst"; 20 header length;
//  24 length of everything from this header on.
int64_t nsisEnd(const AtFn& at, int64_t end) {
  const int64_t start = (end + 511) / 512 * 512;
  Bytes h = at(start, 28);
  if (h.size() < 28 || base::U32le(h, 4) != 0xDEADBEEF || !base::HasAt(h, 8, "NullsoftInst"))
    return 0;
  const uint32_t length = base::U32le(h, 24);
  if (length <= 27) return 0;
  const int64_t total = start + length;
  return total > maxPE ? 0 : total;
}

// Inno Setup keeps a setup-loader record "rDlPtS..." among its resources:
//  12 version; 16 total size (32-bit in old records, else 64-bit); a CRC-32
// of the record's first k bytes sits at k (40, 44, ...).
int64_t innoEnd(const AtFn& at, int64_t rsrcOff, int64_t rsrcSize) {
  if (rsrcSize < 1 || rsrcSize > kMaxInnoResources) return 0;
  Bytes res = at(rsrcOff, rsrcSize);
  static constexpr std::string_view kTag = "rDlPtS";
  auto it = std::search(res.span().begin(), res.span().end(), kTag.begin(), kTag.end(),
                        [](uint8_t a, char b) { return a == uint8_t(b); });
  if (it == res.span().end()) return 0;
  const size_t i = size_t(it - res.span().begin());
  if (res.size() - i < 44) return 0;
  base::ByteSpan rec = base::Sub(res, i, 96);
  const uint32_t version = base::U32le(rec, 12);
  size_t k = 40;
  for (; k + 4 <= rec.size(); k += 4)
    if (base::U32le(rec, k) == uint32_t(crc32(0, rec.data(), uInt(k)))) break;
  if (k + 4 > rec.size()) return 0;
  const uint64_t total = (k == 40 || version < 2) ? base::U32le(rec, 16) : base::U64le(rec, 16);
  if (total < 1 || total > uint64_t(maxPE)) return 0;
  return int64_t(total);
}

}  // namespace carve
