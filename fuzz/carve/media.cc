// Audio and video validators (ISO media, MP3, Matroska, RIFF) run at
// offset 0 of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/mp3.h"
#include "carve/validators.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vol::MemDevice dev(std::vector<uint8_t>(data, data + size));
  carve::reader rd(dev, dev.Size());
  base::ByteSpan window(data, size < 4112 ? size : 4112);
  carve::Hit hit;
  (void)carve::isobmff(rd, 0, window, hit);
  (void)carve::mp3(rd, 0, window);
  (void)carve::matroska(rd, 0);
  (void)carve::riff(window);
  (void)carve::MP3Frame(window);
  (void)carve::vint(window);
  (void)carve::ebmlID(window);
  return 0;
}
