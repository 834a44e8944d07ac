// Decoded pictures and the decoders the picture preview uses. Every decoder
// first reads only the dimensions (so an oversized picture costs a header
// read), then decodes the whole picture on request. Errors carry the
// decoder's reason; a reason that contains "EOF" means the data ran out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"

namespace preview {

// 8-bit RGBA with premultiplied alpha, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4, 0) {}
  uint8_t* at(int x, int y) { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
  const uint8_t* at(int x, int y) const {
    return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
  }
};

struct Dimensions {
  int width = 0;
  int height = 0;
};

// A picture format: the dimensions read from its header, and the decode.
// `want` is the size the picture will be shown at; a decoder may return a
// picture reduced towards it (never below it) when that is much cheaper.
struct Decoder {
  base::Result<Dimensions> (*dimensions)(base::ByteSpan data);
  base::Result<Picture> (*decode)(base::ByteSpan data, Dimensions want);
};

// The decoder for a picture extension: webp, bmp, gif, png, else JPEG.
const Decoder& DecoderFor(const std::string& ext);

base::Result<Dimensions> jpegDimensions(base::ByteSpan data);
base::Result<Picture> jpegDecode(base::ByteSpan data, Dimensions want);
base::Result<Dimensions> pngDimensions(base::ByteSpan data);
base::Result<Picture> pngDecode(base::ByteSpan data, Dimensions want);
base::Result<Dimensions> gifDimensions(base::ByteSpan data);
base::Result<Picture> gifDecode(base::ByteSpan data, Dimensions want);
base::Result<Dimensions> webpDimensions(base::ByteSpan data);
base::Result<Picture> webpDecode(base::ByteSpan data, Dimensions want);
base::Result<Dimensions> bmpDimensions(base::ByteSpan data);
base::Result<Picture> bmpDecode(base::ByteSpan data, Dimensions want);

// TIFF through libtiff (any page-one layout it reads).
const Decoder& TiffDecoder();

// JPEG of the picture (alpha ignored), baseline, at the given quality.
base::Result<std::vector<uint8_t>> jpegEncode(const Picture& pic, int quality);

// Whether the bottom row is flat mid-grey, which a decoder leaves where a
// JPEG's data ended early.
bool greyTail(const Picture& pic);
// The thumbnail's size for a picture of the given full size.
Dimensions thumbnailSize(int width, int height);
// Scales the picture (approximately bilinear) to the thumbnail size of the
// full picture, stamps the watermark and encodes it as JPEG.
base::Result<std::vector<uint8_t>> thumbnail(const Picture& pic, Dimensions full);
// Approximate bilinear scaling to w × h.
Picture scale(const Picture& src, int w, int h);
// Stamps "Velmarine Preview" across the picture, in place.
void watermark(Picture& pic);

}  // namespace preview
