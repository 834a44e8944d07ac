// TIFF and camera raw files, RAF, Photoshop pictures and SQLite databases
// run at offset 0 of arbitrary bytes (the EXIF of ISO media photos is read
// by the media target's box walk).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/validators.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vol::MemDevice dev(std::vector<uint8_t>(data, data + size));
  carve::reader rd(dev, dev.Size());
  carve::Hit hit;
  (void)carve::tiff(rd, 0, hit);
  (void)carve::raf(rd, 0, hit);
  (void)carve::psd(rd, 0);
  (void)carve::sqlite(rd, 0);
  return 0;
}
