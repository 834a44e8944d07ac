// Document and archive validators (PDF, ZIP family, compound files, 7z)
// run at offset 0 of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/validators.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vol::MemDevice dev(std::vector<uint8_t>(data, data + size));
  carve::reader rd(dev, dev.Size());
  (void)carve::pdf(rd, 0);
  (void)carve::zip(rd, 0);
  (void)carve::officeFromCD(rd, 0, dev.Size());
  (void)carve::ole(rd, 0);
  (void)carve::utf16Names(base::ByteSpan(data, size));
  (void)carve::sevenZip(rd, 0);
  return 0;
}
