#include "vol/bitmap.h"

#include <algorithm>

namespace vol {

namespace {

int popcount8(uint8_t b) {
  int n = 0;
  for (int k = 0; k < 8; k++) n += (b >> k) & 1;
  return n;
}

// Clusters First+x with 0 <= x < limit have a bit; all others count as used.
int64_t mapLimit(const Bitmap& m) {
  if (m.Clusters <= 0) return 0;
  uint64_t bits = uint64_t(m.Bits.size()) * 8;
  return bits < uint64_t(m.Clusters) ? int64_t(bits) : m.Clusters;
}

}  // namespace

bool Bitmap::Used(int64_t c) const {
  int64_t x = c - First;
  if (x < 0 || x >= Clusters || uint64_t(x / 8) >= Bits.size()) return true;
  return (Bits[size_t(x / 8)] >> (x % 8)) & 1;
}

int64_t Bitmap::UsedIn(int64_t c, int64_t n) const {
  if (n <= 0) return 0;
  int64_t lo = c - First;
  // Clusters past the end of a huge request are all outside the map.
  int64_t hi = lo > 0 && n > INT64_MAX - lo ? INT64_MAX : lo + n;
  int64_t limit = mapLimit(*this);
  // Outside the map every cluster counts as used; only the part inside is walked.
  int64_t inLo = std::max<int64_t>(lo, 0), inHi = std::min(hi, limit);
  if (inLo >= inHi) return n;
  int64_t used = n - (inHi - inLo);
  int64_t x = inLo;
  while (x < inHi) {
    if (x % 8 == 0 && inHi - x >= 8) {
      uint8_t b = Bits[size_t(x / 8)];
      used += b == 0 ? 0 : b == 0xff ? 8 : popcount8(b);
      x += 8;
      continue;
    }
    used += (Bits[size_t(x / 8)] >> (x % 8)) & 1;
    x++;
  }
  return used;
}

void Bitmap::FreeRuns(const std::function<bool(int64_t, int64_t)>& fn) const {
  int64_t limit = mapLimit(*this);
  int64_t runStart = -1;
  auto flush = [&](int64_t end) {
    if (runStart < 0) return true;
    bool more = fn(First + runStart, end - runStart);
    runStart = -1;
    return more;
  };
  int64_t x = 0;
  while (x < limit) {
    if (x % 8 == 0 && x + 8 <= limit) {
      uint8_t b = Bits[size_t(x / 8)];
      if (b == 0) {
        if (runStart < 0) runStart = x;
        x += 8;
        continue;
      }
      if (b == 0xff) {
        if (!flush(x)) return;
        x += 8;
        continue;
      }
    }
    if ((Bits[size_t(x / 8)] >> (x % 8)) & 1) {
      if (!flush(x)) return;
    } else if (runStart < 0) {
      runStart = x;
    }
    x++;
  }
  // Clusters past the bits (a short map) count as used, so a run ends here.
  flush(limit);
}

}  // namespace vol
