// Feeds drive answers (an NVMe log page or ATA SMART data) to the health
// evaluation. The first byte picks the flags.
#include <cstddef>
#include <cstdint>

#include "health/health.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  base::ByteSpan page(data + 1, size - 1);
  auto n = health::NVMe(page, flags & 1);
  auto a = health::ATA(page, flags & 2, flags & 4);
  if (n && n->Status.empty()) __builtin_trap();
  if (a && a->Status.empty()) __builtin_trap();
  return 0;
}
