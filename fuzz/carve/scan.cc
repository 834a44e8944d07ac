// The whole scanner over arbitrary bytes: every header row, every
// validator, jumps and skips. The first byte picks the alignment.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/carve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int64_t align = int64_t(data[0] % 8 + 1) * 16;
  vol::MemDevice dev(std::vector<uint8_t>(data + 1, data + size));
  carve::Region regions[] = {{0, dev.Size() / 2}, {dev.Size() / 3, dev.Size()}};
  carve::Options opt{align, 0, [](int64_t off) { return off % 4096 == 2048 ? off + 700 : 0; }};
  (void)carve::Scan(std::stop_token(), dev, dev.Size(), regions, opt, nullptr, [&](carve::Hit h) {
    if (h.Size <= 0 || h.Off + h.Size > dev.Size()) __builtin_trap();
  });
  return 0;
}
