// BMP, our own small decoder. Uncompressed pictures of 1, 4, 8, 16, 24 and
// 32 bits per pixel, with palettes or bit-field masks; RLE is not handled.
//
//   offset  width  field
//   0       2      "BM"
//   10      4      offset of the pixel rows
//   14      4      info header size: 12 (OS/2 core) or 40, 52, 56, 108, 124
//   core:   18 u16 width, 20 u16 height, 22 u16 planes, 24 u16 bits
//   others: 18 i32 width, 22 i32 height (negative: top row first),
//           26 u16 planes, 28 u16 bits, 30 u32 compression (0 none,
//           3 or 6 bit fields), 46 u32 colours used, 54 masks R G B (A)
// Rows are padded to 4 bytes and stored bottom row first.
#include <cstdlib>

#include "preview/picture.h"

namespace preview {

namespace {

struct BmpHeader {
  int64_t width = 0, height = 0;
  bool topDown = false;
  int bits = 0;
  uint32_t compression = 0;
  size_t infoSize = 0;
  size_t dataOff = 0;
  size_t paletteOff = 0, paletteEntry = 4, paletteCount = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // R, G, B, A
};

base::Result<BmpHeader> readHeader(base::ByteSpan d) {
  if (!base::HasAt(d, 0, "BM")) return base::Error("bmp: not a BMP file");
  if (d.size() < 18) return base::Error("bmp: unexpected EOF", base::ErrKind::UnexpectedEof);
  BmpHeader h;
  h.dataOff = base::U32le(d, 10);
  h.infoSize = base::U32le(d, 14);
  if (d.size() < 14 + std::min<size_t>(h.infoSize, 40)) return base::Error("bmp: unexpected EOF", base::ErrKind::UnexpectedEof);
  int planes;
  if (h.infoSize == 12) {
    h.width = base::U16le(d, 18);
    h.height = base::U16le(d, 20);
    planes = base::U16le(d, 22);
    h.bits = base::U16le(d, 24);
    h.paletteEntry = 3;
  } else if (h.infoSize == 40 || h.infoSize == 52 || h.infoSize == 56 || h.infoSize == 108 ||
             h.infoSize == 124) {
    h.width = int32_t(base::U32le(d, 18));
    int64_t ht = int32_t(base::U32le(d, 22));
    h.topDown = ht < 0;
    h.height = std::llabs(ht);
    planes = base::U16le(d, 26);
    h.bits = base::U16le(d, 28);
    h.compression = base::U32le(d, 30);
    h.paletteCount = base::U32le(d, 46);
  } else {
    return base::Error("bmp: unsupported header");
  }
  if (planes != 1) return base::Error("bmp: unsupported planes");
  if (h.width < 1 || h.height < 1) return base::Error("bmp: invalid dimensions");
  h.paletteOff = 14 + h.infoSize;

  bool fields = h.compression == 3 || h.compression == 6;
  if (h.compression != 0 && !fields) return base::Error("bmp: unsupported compression");
  if (fields && h.bits != 16 && h.bits != 32) return base::Error("bmp: unsupported compression");
  switch (h.bits) {
    case 1: case 4: case 8: {
      size_t max = size_t(1) << h.bits;
      if (h.paletteCount == 0 || h.paletteCount > max) h.paletteCount = max;
      break;
    }
    case 16: h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F; break;
    case 24: break;
    case 32: h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF; break;
    default: return base::Error("bmp: unsupported bit depth");
  }
  if (fields) {
    // The masks sit inside the larger headers, or right after the 40-byte one.
    size_t at = 54;
    int n = h.compression == 6 || h.infoSize >= 56 ? 4 : 3;
    if (!base::InBounds(d, at, size_t(n) * 4)) return base::Error("bmp: unexpected EOF", base::ErrKind::UnexpectedEof);
    for (int i = 0; i < 4; i++) h.masks[i] = i < n ? base::U32le(d, at + size_t(i) * 4) : 0;
    if (h.infoSize == 40) h.paletteOff += size_t(n) * 4;
  }
  return h;
}

// One channel of a bit-field pixel, widened or narrowed to 8 bits.
uint8_t channel(uint32_t px, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) shift++;
  uint32_t m = mask >> shift;
  int bits = 0;
  while (bits < 32 && ((m >> bits) & 1)) bits++;
  uint32_t v = (px >> shift) & ((bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1));
  if (bits >= 8) return uint8_t(v >> (bits - 8));
  return uint8_t(v * 255 / ((1u << bits) - 1));
}

}  // namespace

base::Result<Dimensions> bmpDimensions(base::ByteSpan d) {
  base::Result<BmpHeader> h = readHeader(d);
  if (!h) return h.error();
  if (h->width > 0x7fffffff || h->height > 0x7fffffff) return base::Error("bmp: invalid dimensions");
  return Dimensions{int(h->width), int(h->height)};
}

base::Result<Picture> bmpDecode(base::ByteSpan d, Dimensions) {
  base::Result<BmpHeader> hr = readHeader(d);
  if (!hr) return hr.error();
  const BmpHeader& h = *hr;
  if (h.width > 0x7fffffff || h.height > 0x7fffffff) return base::Error("bmp: invalid dimensions");
  uint64_t stride = (uint64_t(h.width) * uint64_t(h.bits) + 31) / 32 * 4;
  uint64_t need = stride * uint64_t(h.height);
  // Check the rows are all there before allocating the picture, so that a
  // tiny file cannot claim a huge one.
  if (h.dataOff > d.size() || need > d.size() - h.dataOff) return base::Error("bmp: unexpected EOF", base::ErrKind::UnexpectedEof);
  if (h.bits <= 8 && !base::InBounds(d, h.paletteOff, h.paletteCount * h.paletteEntry))
    return base::Error("bmp: unexpected EOF", base::ErrKind::UnexpectedEof);

  Picture pic(int(h.width), int(h.height));
  bool alpha = h.masks[3] != 0;
  bool anyAlpha = false;
  for (int64_t row = 0; row < h.height; row++) {
    int y = int(h.topDown ? row : h.height - 1 - row);
    const uint8_t* src = d.data() + h.dataOff + size_t(row) * stride;
    for (int x = 0; x < pic.width; x++) {
      uint8_t* px = pic.at(x, y);
      px[3] = 255;
      if (h.bits <= 8) {
        size_t bit = size_t(x) * size_t(h.bits);
        unsigned idx = (src[bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
        if (idx >= h.paletteCount) {
          px[0] = px[1] = px[2] = 0;
          continue;
        }
        const uint8_t* c = d.data() + h.paletteOff + idx * h.paletteEntry;
        px[0] = c[2], px[1] = c[1], px[2] = c[0];
      } else if (h.bits == 24) {
        const uint8_t* c = src + size_t(x) * 3;
        px[0] = c[2], px[1] = c[1], px[2] = c[0];
      } else {
        size_t bytes = size_t(h.bits) / 8;
        uint32_t v = bytes == 2 ? base::U16le({src, stride}, size_t(x) * 2)
                                : base::U32le({src, stride}, size_t(x) * 4);
        for (int c = 0; c < 3; c++) px[c] = channel(v, h.masks[c]);
        if (alpha) {
          px[3] = channel(v, h.masks[3]);
          anyAlpha |= px[3] != 0;
        }
      }
    }
  }
  // Many writers declare an alpha mask and leave it zero: that is opaque.
  if (alpha && anyAlpha) {
    for (size_t i = 0; i < pic.rgba.size(); i += 4) {
      unsigned a = pic.rgba[i + 3];
      for (int c = 0; c < 3; c++) pic.rgba[i + c] = uint8_t((pic.rgba[i + c] * a + 127) / 255);
    }
  } else if (alpha) {
    for (size_t i = 3; i < pic.rgba.size(); i += 4) pic.rgba[i] = 255;
  }
  return pic;
}

}  // namespace preview
