/*
 * Looks for file headers at aligned positions in each region. The device is read in 4 MiB blocks
 * into one buffer, plus 16 look-ahead bytes so that a header near a block's end can still be
 * matched. Each hit goes to add, and the scan resumes at the aligned position after the hit, which
 * may lie several blocks ahead. Skip can jump over ranges in the same way.
 */
#include <algorithm>
#include <limits>
#include <vector>

#include "carve/carve.h"
#include "carve/reader.h"
#include "carve/validators.h"

namespace carve {

namespace {

constexpr int64_t kBlock = 4194304;  // one search block
constexpr int64_t kLookAhead = 16;   // header bytes read past the block

// Clamps at the int64 maximum, so a region whose Off plus Len overflows ends at the device size
// instead.
int64_t addSat(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  return a + b;
}

}  // namespace

base::Status Scan(const base::Context& ctx, vol::ReaderAt& dev, int64_t size,
                  std::span<const Region> regions, const Options& opt, const ProgressFn& progress,
                  const AddFn& add) {
  reader rd(dev, size);
  // One reused search buffer, no larger than the longest region needs.
  int64_t longest = 0;
  for (const Region& r : regions) longest = std::max(longest, std::min(r.Len, kBlock));
  std::vector<uint8_t> buf(size_t(longest + kLookAhead));
  const int64_t align = opt.Align < 1 ? 512 : opt.Align;
  // The first position Base + k*align (k >= 0) at or after x.
  auto aligned = [&](int64_t x) -> int64_t {
    int64_t rel = x - opt.Base;
    if (rel <= 0) return opt.Base;
    // Rounds up: with Base 0 and align 512, x 1000 gives k 2 and position 1024.
    int64_t k = rel / align + (rel % align != 0);
    if (k > (std::numeric_limits<int64_t>::max() - opt.Base) / align)
      return std::numeric_limits<int64_t>::max();
    return opt.Base + k * align;
  };
  int64_t done = 0;
  for (const Region& region : regions) {
    const int64_t end = std::min(size, addSat(region.Off, std::max<int64_t>(region.Len, 0)));
    int64_t pos = aligned(region.Off);
    while (pos < end) {
      if (base::Done(ctx)) return base::Cancelled();
      const int64_t n = std::min(end - pos, kBlock);
      base::ReadResult got = dev.ReadAt(base::MutableByteSpan(buf.data(), size_t(n + kLookAhead)), pos);
      // Only the block's own n bytes must arrive; look-ahead bytes missing near the device end
      // just shorten the window.
      if (int64_t(got.n) < n) {  // unreadable block: passed over without testing
        pos += n;
        done += n;
        continue;
      }
      const size_t filled = std::min(got.n, size_t(n + kLookAhead));
      int64_t next = pos + n;
      for (int64_t i = 0; i < n;) {
        const int64_t c = pos + i;
        bool jumps = false;
        int64_t jump = 0;  // the aligned position to resume at, beyond c
        if (opt.Skip) {
          int64_t e = opt.Skip(c);
          if (e > c) jumps = true, jump = aligned(e);
        }
        if (!jumps) {
          Hit hit;
          base::ByteSpan window(buf.data() + i, filled - size_t(i));
          if (match(rd, window, c, hit)) {
            jumps = true;
            jump = aligned(c + hit.Size);
            add(std::move(hit));
          }
        }
        if (!jumps) {
          // No further aligned candidate fits in this block, so the scan moves on to next.
          if (align >= n - i) break;
          i += align;
          continue;
        }
        // A jump past the block abandons the rest of the buffer, and the next read starts at the
        // jump target.
        if (jump >= next) {
          next = jump;
          break;
        }
        i = jump - pos;
      }
      // Progress counts only up to end, though next may lie beyond it.
      done += std::min(end, next) - pos;
      if (progress) progress(done);
      pos = next;
    }
  }
  return {};
}

}  // namespace carve
