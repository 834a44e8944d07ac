#include "vol/bitmap.h"

namespace vol {

bool Bitmap::Used(int64_t c) const {
  int64_t x = c - First;
  if (x < 0 || x >= Clusters || uint64_t(x / 8) >= Bits.size()) return true;
  return (Bits[size_t(x / 8)] >> (x % 8)) & 1;
}

int64_t Bitmap::UsedIn(int64_t c, int64_t n) const {
  int64_t used = 0;
  int64_t i = 0;
  while (i < n) {
    int64_t x = c + i - First;
    if (x >= 0 && x % 8 == 0 && n - i >= 8 && uint64_t(x / 8) < Bits.size() && x + 8 <= Clusters) {
      uint8_t b = Bits[size_t(x / 8)];
      if (b == 0xff) {
        used += 8;
      } else if (b != 0) {
        for (int k = 0; k < 8; k++) used += (b >> k) & 1;
      }
      i += 8;
      continue;
    }
    used += Used(c + i) ? 1 : 0;
    i++;
  }
  return used;
}

void Bitmap::FreeRuns(const std::function<bool(int64_t, int64_t)>& fn) const {
  int64_t runStart = -1;
  int64_t x = 0;
  auto flush = [&](int64_t end) {
    if (runStart < 0) return true;
    bool more = fn(First + runStart, end - runStart);
    runStart = -1;
    return more;
  };
  while (x < Clusters) {
    bool wholeByte = x % 8 == 0 && x + 8 <= Clusters && uint64_t(x / 8) < Bits.size();
    if (wholeByte) {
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
    bool used = uint64_t(x / 8) >= Bits.size() || ((Bits[size_t(x / 8)] >> (x % 8)) & 1);
    if (used) {
      if (!flush(x)) return;
    } else if (runStart < 0) {
      runStart = x;
    }
    x++;
  }
  flush(Clusters);
}

}  // namespace vol
