// PNG through libpng. The dimensions come from the IHDR chunk alone; the
// decode expands every colour type to 8-bit RGBA and reads up to IEND, so
// a file cut short reports "unexpected EOF".
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "preview/picture.h"

namespace preview {

namespace {

struct PngInput {
  base::ByteSpan data;
  size_t pos = 0;
  char err[160] = {0};
  bool ranOut = false;  // the data ended before libpng was done
};

void pngFail(png_structp png, png_const_charp msg) {
  auto* in = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(in->err, sizeof in->err, "png: %s", msg ? msg : "error");
  png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (n > in->data.size() - in->pos) {
    in->ranOut = true;
    png_error(png, "unexpected EOF");
  }
  std::memcpy(out, in->data.data() + in->pos, n);
  in->pos += n;
}

// Decodes into rows that the caller allocated for the IHDR's size. Only
// plain data lives in this frame, since libpng leaves it by longjmp.
bool pngRun(PngInput* in, png_bytep* rows, png_uint_32 w, png_uint_32 h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, in, pngFail, pngWarn);
  if (!png) {
    std::snprintf(in->err, sizeof in->err, "png: no decoder");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!in->err[0]) std::snprintf(in->err, sizeof in->err, "png: no decoder");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, in, pngRead);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_cache_max(png, 1000);         // ancillary chunks kept
  png_set_chunk_malloc_max(png, 8u << 20);    // bytes of one ancillary chunk
  png_read_info(png, info);
  if (png_get_image_width(png, info) != w || png_get_image_height(png, info) != h)
    png_error(png, "header changed");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected row size");
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

base::Result<Dimensions> pngDimensions(base::ByteSpan d) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (d.size() < 8 || std::memcmp(d.data(), sig, 8) != 0) return base::Error("png: not a PNG file");
  if (d.size() < 24) return base::Error("png: unexpected EOF", base::ErrKind::UnexpectedEof);
  if (base::U32be(d, 8) != 13 || !base::HasAt(d, 12, "IHDR"))
    return base::Error("png: missing IHDR");
  uint32_t w = base::U32be(d, 16), h = base::U32be(d, 20);
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff)
    return base::Error("png: invalid dimensions");
  return Dimensions{int(w), int(h)};
}

base::Result<Picture> pngDecode(base::ByteSpan data, Dimensions) {
  base::Result<Dimensions> dim = pngDimensions(data);
  if (!dim) return dim.error();
  Picture pic(dim->width, dim->height);
  std::vector<png_bytep> rows(size_t(pic.height));
  for (int y = 0; y < pic.height; y++) rows[size_t(y)] = pic.at(0, y);
  PngInput in{data};
  if (!pngRun(&in, rows.data(), png_uint_32(pic.width), png_uint_32(pic.height)))
    return base::Error(in.err, in.ranOut ? base::ErrKind::UnexpectedEof : base::ErrKind::Plain);
  for (size_t i = 0; i < pic.rgba.size(); i += 4) {
    unsigned a = pic.rgba[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; c++) pic.rgba[i + c] = uint8_t((pic.rgba[i + c] * a + 127) / 255);
  }
  return pic;
}

}  // namespace preview
