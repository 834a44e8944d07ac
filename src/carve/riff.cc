// Formats whose size stands in the header: BMP and RIFF (AVI, WAV, WebP).
#include "base/bytes.h"
#include "carve/validators.h"

namespace carve {

// BMP file header (little-endian):
//   0  2  "BM"
//   2  4  file size            64 ... 300 MiB
//   6  4  reserved             0
//  10  4  pixel-data offset    >= 26, below the file size
//  14  4  info-header size     12, 40, 52, 56, 64, 108 or 124
int64_t bmp(base::ByteSpan w) {
  if (w.size() < 18) return 0;
  uint32_t fileSize = base::U32le(w, 2);
  uint32_t pixels = base::U32le(w, 10);
  uint32_t info = base::U32le(w, 14);
  if (base::U32le(w, 6) != 0) return 0;
  if (fileSize < 64 || fileSize > uint32_t(maxPNG)) return 0;
  if (pixels < 26 || pixels >= fileSize) return 0;
  switch (info) {
    case 12: case 40: case 52: case 56: case 64: case 108: case 124:
      return fileSize;
    default:
      return 0;
  }
}

// RIFF: "RIFF", 32-bit little-endian size of what follows, form type. The
// chunks inside are not examined.
Sized riff(base::ByteSpan w) {
  int64_t size = int64_t(base::U32le(w, 4)) + 8;
  if (w.size() < 12 || size < 64) return {};
  if (base::HasAt(w, 8, "AVI ")) return {size, "avi"};
  if (base::HasAt(w, 8, "WAVE")) return {size, "wav"};
  if (base::HasAt(w, 8, "WEBP")) return {size, "webp"};
  return {};
}

}  // namespace carve
