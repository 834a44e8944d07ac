// JPEG: a walk over the markers (big-endian lengths) from SOI to EOI,
// skipping entropy-coded data after each start of scan.
#include <cstring>

#include "carve/validators.h"

namespace carve {

namespace {

constexpr int64_t kMaxHeaderSegments = 4194304;  // segments before the first scan
constexpr int64_t kStep = 65536;

bool isRestart(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// The index of the first FF that starts a marker (not FF 00, FF FF or a
// restart marker), or npos. The last byte of b is never such an FF.
size_t nextMarker(const Bytes& b) {
  size_t k = 0;
  while (k + 1 < b.size()) {
    const void* p = std::memchr(b.data() + k, 0xFF, b.size() - 1 - k);
    if (!p) return size_t(-1);
    k = size_t(static_cast<const uint8_t*>(p) - b.data());
    const uint8_t next = b[k + 1];
    if (next == 0xFF) {
      k += 1;  // fill bytes: the second FF may start the marker
    } else if (next == 0x00 || isRestart(next)) {
      k += 2;
    } else {
      return k;
    }
  }
  return size_t(-1);
}

}  // namespace

int64_t jpeg(reader& rd, int64_t off, Hit& hit) {
  int64_t pos = off + 2;
  bool sawScan = false;
  while (pos - off < maxJPEG) {
    Bytes b = rd.at(pos, 4);
    if (b.size() < 4 || b[0] != 0xFF) return 0;
    const uint8_t m = b[1];
    if (m == 0xFF) {
      pos += 1;
      continue;
    }
    if (m == 0x00 || m == 0xD8) return 0;
    if (m == 0x01 || isRestart(m)) {
      pos += 2;
      continue;
    }
    if (m == 0xD9) return sawScan ? pos - off + 2 : 0;
    const int64_t length = base::U16be(b, 2);
    if (length < 2) return 0;
    if (m == 0xE1 && hit.Taken.IsZero() && length > 16) exif(rd, pos + 4, length - 2, hit);
    pos += length + 2;
    if (m == 0xDA) {
      while (true) {
        Bytes d = rd.at(pos, kStep);
        if (d.size() < 2) return 0;
        if (size_t k = nextMarker(d); k != size_t(-1)) {
          pos += int64_t(k);
          sawScan = true;
          break;
        }
        pos += int64_t(d.size()) - 1;  // the last byte may be an FF
        if (pos - off > maxJPEG) return 0;
      }
    } else if (!sawScan && pos - off > kMaxHeaderSegments) {
      return 0;
    }
  }
  return 0;
}

}  // namespace carve
