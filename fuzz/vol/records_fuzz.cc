// Outside bytes in the core records: a cluster bitmap read from disk, and the extent reader over a run list.
// The bitmap's fast paths must agree with each other on every input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/bytes.h"
#include "found/content.h"
#include "vol/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::ByteSpan in(data, size);
  if (size < 16) return 0;

  vol::Bitmap m;
  m.First = int64_t(base::U8(in, 0) % 4);
  m.Clusters = int64_t(base::U16le(in, 1));
  m.Bits.assign(data + 16, data + size);
  int64_t free = 0, last = INT64_MIN;
  m.FreeRuns([&](int64_t first, int64_t n) {
    if (n <= 0 || first < last) std::abort();  // runs are ascending and not empty
    if (m.UsedIn(first, n) != 0) std::abort();
    last = first + n;
    free += n;
    return true;
  });
  if (m.UsedIn(m.First, m.Clusters) + free != m.Clusters) std::abort();
  (void)m.UsedIn(int64_t(base::U32le(in, 3)) - 1000, int64_t(base::U32le(in, 7)) % 100000);

  // Extents from the bytes: (offset, length) pairs of signed 32-bit values.
  std::vector<found::Extent> ext;
  for (size_t off = 16; off + 8 <= size && ext.size() < 64; off += 8)
    ext.push_back({int64_t(int32_t(base::U32le(in, off))), int64_t(int32_t(base::U32le(in, off + 4)))});
  vol::MemDevice dev(std::vector<uint8_t>(data, data + size));
  int64_t fileSize = int64_t(base::U16le(in, 11)) * 4;
  found::ExtentReader r(&dev, ext, fileSize);
  std::vector<uint8_t> buf(base::U8(in, 13) * 8 + 1);
  base::ReadResult res = r.ReadAt(buf, int64_t(base::U16le(in, 14)));
  if (res.n > buf.size()) std::abort();
  return 0;
}
