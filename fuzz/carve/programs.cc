// The PE reader, version resource and installer tails over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/carve.h"
#include "carve/pe.h"
#include "carve/pe_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vol::MemDevice dev(std::vector<uint8_t>(data, data + size));
  // ParsePE and versionData both read the input through this one function built over the device.
  carve::AtFn at = carve::AtOf(dev, dev.Size());
  if (auto p = carve::ParsePE(at)) {
    // A parsed PE whose Size is not positive or exceeds carve::maxPE ends the run with a trap, so
    // the fuzzer reports it as a crash.
    if (p->Size <= 0 || p->Size > carve::maxPE) __builtin_trap();
    (void)carve::Name(*p);
    (void)carve::Summary(*p);
  }
  (void)carve::verString(base::ByteSpan(data, size), "ProductName");
  (void)carve::versionData(at, 0, [](uint32_t va) { return std::optional<int64_t>(va / 2); });
  return 0;
}
