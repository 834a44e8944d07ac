#include "ntfs/recycle_i.h"

#include <algorithm>

#include "ntfs/filetime.h"
#include "base/utf16.h"

namespace ntfs {

namespace {
constexpr size_t kHeader = 24;
constexpr size_t kV1PathEnd = 24 + 520;
}  // namespace

std::optional<RecycleRecord> ParseRecycleI(base::ByteSpan b) {
  if (b.size() < kHeader) return std::nullopt;
  RecycleRecord r;
  r.deleted = FileTime(base::U64le(b, 16));
  base::ByteSpan pathBytes;
  switch (base::U64le(b, 0)) {
    case 1:
      if (b.size() < 26) return std::nullopt;
      // A version 1 record shorter than the full 520-byte field yields whatever path bytes it has.
      pathBytes = b.subspan(kHeader, std::min(b.size(), kV1PathEnd) - kHeader);
      break;
    case 2: {
      if (b.size() < 28) return std::nullopt;
      uint64_t units = base::U32le(b, 24);
      uint64_t end = 28 + 2 * units;
      // end may exceed the buffer by 2 bytes. For example, units 5 gives end 38, so a 36-byte
      // record passes and gives 8 path bytes.
      if (units == 0 || end > b.size() + 2) return std::nullopt;
      pathBytes = b.subspan(28, std::min<uint64_t>(b.size(), end) - 28);
      break;
    }
    default:
      return std::nullopt;
  }
  r.path = base::Utf16(pathBytes);
  if (size_t nul = r.path.find('\0'); nul != std::string::npos) r.path.resize(nul);
  // This needs more than two characters, so "D:" alone is rejected.
  if (r.path.size() <= 2) return std::nullopt;
  return r;
}

}  // namespace ntfs
