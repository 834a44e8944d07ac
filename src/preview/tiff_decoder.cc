// TIFF through libtiff, from memory: any compression and colour layout the
// library knows, read as RGBA the right way up.
#ifdef VM_HAVE_TIFF
#include <tiffio.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "preview/picture.h"
#include "preview/preview.h"

namespace preview {

namespace {

// The in-memory file libtiff reads through the callbacks below. Seeking may set pos past the end
// of data.
struct memFile {
  base::ByteSpan data;
  uint64_t pos = 0;
};

// Copies at most what remains after pos; a negative request, or pos at or past the end, reads
// nothing.
tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<memFile*>(h);
  if (n < 0 || f->pos >= f->data.size()) return 0;
  const size_t got = std::min<uint64_t>(uint64_t(n), f->data.size() - f->pos);
  std::memcpy(buf, f->data.data() + f->pos, got);
  f->pos += got;
  return tmsize_t(got);
}
// The file is opened for reading only, so every write reports zero bytes.
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }
// SEEK_SET and any unknown whence count from 0. pos is not clamped here; readProc handles
// positions past the end.
toff_t seekProc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<memFile*>(h);
  uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data.size() : 0;
  f->pos = base + off;
  return f->pos;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<memFile*>(h)->data.size(); }
// The "m" in the open mode already turns off mapping, and this stub reports no mapping either.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

struct closer {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using tiffPtr = std::unique_ptr<TIFF, closer>;

// The library reports problems through global handlers; the preview reads
// its results instead.
tiffPtr open(memFile& f) {
  // The handlers are global to the library, so they are cleared once per process before the first
  // open.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  // libtiff keeps &f for every callback. Callers declare f before t, so TIFFClose runs while f
  // still exists.
  return tiffPtr(TIFFClientOpen("file", "rm", &f, readProc, writeProc, seekProc, closeProc, sizeProc,
                                mapProc, unmapProc));
}

base::Result<Dimensions> tiffDimensions(base::ByteSpan data) {
  memFile f{data};
  tiffPtr t = open(f);
  uint32_t w = 0, h = 0;
  if (!t || !TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h))
    return base::Error("tiff: no picture header");
  // Capping each side at 2^30 keeps the int conversion below positive.
  if (w > uint32_t(1) << 30 || h > uint32_t(1) << 30) return base::Error("tiff: implausible size");
  return Dimensions{int(w), int(h)};
}

base::Result<Picture> tiffDecode(base::ByteSpan data, Dimensions) {
  memFile f{data};
  tiffPtr t = open(f);
  uint32_t w = 0, h = 0;
  // Zero sizes and pixel counts above MaxPicturePixels are refused before the raster of w*h 32-bit
  // words is allocated.
  if (!t || !TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h) ||
      w == 0 || h == 0 || uint64_t(w) * h > uint64_t(MaxPicturePixels))
    return base::Error("tiff: no picture header");
  std::vector<uint32_t> raster(size_t(w) * h);
  // ORIENTATION_TOPLEFT puts the first row at the top whatever the file's orientation; the final 0
  // lets reading continue past errors.
  if (!TIFFReadRGBAImageOriented(t.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
    return base::Error("tiff: the picture data could not be read");
  Picture pic(static_cast<int>(w), static_cast<int>(h));
  // The raster is row-major like pic.rgba, so word i fills bytes 4i to 4i+3 from its unpacked
  // channels.
  for (size_t i = 0; i < raster.size(); i++) {
    const uint32_t px = raster[i];
    uint8_t* out = &pic.rgba[i * 4];
    out[0] = uint8_t(TIFFGetR(px));
    out[1] = uint8_t(TIFFGetG(px));
    out[2] = uint8_t(TIFFGetB(px));
    out[3] = uint8_t(TIFFGetA(px));
  }
  return pic;
}

}  // namespace

const Decoder& TiffDecoder() {
  // Built on first use and shared by every later caller.
  static const Decoder d{tiffDimensions, tiffDecode};
  return d;
}

}  // namespace preview

#endif  // VM_HAVE_TIFF
