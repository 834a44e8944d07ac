// The capture time and camera model of a JPEG, from its first EXIF block.
// JPEG segments: FF, marker, 16-bit big-endian length (counting itself);
// the EXIF payload is "Exif\0\0", then a TIFF block.
#include "carve/exif.h"
#include "preview/handlers.h"

namespace preview {

ExifFacts parseExif(base::ByteSpan t) {
  // "Taken" is when the picture was taken, whatever the year; the time it was
  // last changed does not stand in for it.
  const carve::ExifTexts texts = carve::ReadExif(t);
  return {.taken = carve::ExifTime(texts.Original, 0, 9999), .model = texts.Model};
}

ExifFacts exif(base::ByteSpan f) {
  size_t pos = 2;
  while (pos + 4 < f.size() && pos < 262144) {
    if (f[pos] != 0xFF) break;
    uint8_t m = f[pos + 1];
    if (m == 0xDA) break;
    size_t l = base::U16be(f, pos + 2);
    if (l < 2) break;
    if (m == 0xE1 && l >= 17 && base::InBounds(f, pos + 2, l) && base::HasAt(f, pos + 4, {"Exif\0\0", 6}))
      return parseExif(f.subspan(pos + 4 + 6, l - 2 - 6));
    pos += l + 2;
  }
  return {};
}

}  // namespace preview
