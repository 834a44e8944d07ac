// Picture validators (JPEG with EXIF, PNG, GIF, BMP) run at offset 0 of
// arbitrary bytes, without the header test in front of them.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "carve/validators.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vol::MemDevice dev(std::vector<uint8_t>(data, data + size));
  carve::reader rd(dev, dev.Size());
  carve::Hit hit;
  (void)carve::jpeg(rd, 0, hit);
  carve::exif(rd, 0, dev.Size(), hit);
  (void)carve::exifDate(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)carve::png(rd, 0);
  (void)carve::gif(rd, 0);
  (void)carve::bmp(base::ByteSpan(data, size));
  return 0;
}
