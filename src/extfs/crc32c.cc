#include "extfs/crc32c.h"

#include <array>

namespace extfs {

namespace {

// Eight tables: byte-at-a-time for table 0, and the tables that let eight
// bytes be folded in one step (the "slicing-by-8" method).
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables kTables = [] {
  Tables t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    t[0][i] = c;
  }
  for (size_t s = 1; s < 8; s++)
    for (uint32_t i = 0; i < 256; i++) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}();

}  // namespace

uint32_t Crc32c(uint32_t seed, base::ByteSpan data) {
  const auto& t = kTables;
  uint32_t c = seed;
  size_t i = 0;
  for (; i + 8 <= data.size(); i += 8) {
    uint32_t lo = c ^ (uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                       uint32_t(data[i + 3]) << 24);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][data[i + 4]] ^
        t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
  }
  for (; i < data.size(); i++) c = t[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c;
}

}  // namespace extfs
