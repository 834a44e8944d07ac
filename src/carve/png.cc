// PNG: the 8-byte signature, then chunks (32-bit big-endian length, 4-letter
// type, data, CRC) from IHDR to IEND. CRCs are not checked.
#include "carve/validators.h"

namespace carve {

namespace {
constexpr int kMaxChunks = 1000000;
constexpr uint32_t kMaxChunk = 67108864;

bool letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

int64_t png(reader& rd, int64_t off) {
  int64_t pos = off + 8;
  for (int chunks = 0; pos - off < maxPNG && chunks < kMaxChunks; chunks++) {
    Bytes b = rd.at(pos, 8);
    if (b.size() < 8) return 0;
    for (int i = 4; i < 8; i++)
      if (!letter(b[i])) return 0;
    if (chunks == 0 && !base::HasAt(b, 4, "IHDR")) return 0;
    const uint32_t length = base::U32be(b, 0);
    if (length > kMaxChunk) return 0;
    pos += int64_t(length) + 12;
    if (base::HasAt(b, 4, "IEND")) return pos - off;
  }
  return 0;
}

}  // namespace carve
