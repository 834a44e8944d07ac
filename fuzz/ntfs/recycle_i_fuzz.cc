// ParseRecycleI over arbitrary $I record bytes.
#include <cstdint>

#include "ntfs/recycle_i.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = ntfs::ParseRecycleI(base::ByteSpan(data, size));
  if (r && r->path.size() <= 2) __builtin_trap();  // a parsed path is always longer than 2 bytes
  return 0;
}
