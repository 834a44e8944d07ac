// WebP (lossy and lossless) through libwebp, decoded straight into
// premultiplied RGBA in our own buffer.
#include <webp/decode.h>

#include "preview/picture.h"

namespace preview {

namespace {

// Only truncated input is marked UnexpectedEof; any status not listed reads as invalid data.
base::Error webpError(VP8StatusCode st) {
  switch (st) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return base::Error("webp: unexpected EOF", base::ErrKind::UnexpectedEof);
    case VP8_STATUS_UNSUPPORTED_FEATURE: return base::Error("webp: unsupported feature");
    case VP8_STATUS_OUT_OF_MEMORY: return base::Error("webp: out of memory");
    default: return base::Error("webp: invalid data");
  }
}

}  // namespace

base::Result<Dimensions> webpDimensions(base::ByteSpan data) {
  WebPBitstreamFeatures f;
  // Parses the header only; no pixels are decoded.
  VP8StatusCode st = WebPGetFeatures(data.data(), data.size(), &f);
  if (st != VP8_STATUS_OK) return webpError(st);
  return Dimensions{f.width, f.height};
}

base::Result<Picture> webpDecode(base::ByteSpan data, Dimensions) {
  WebPDecoderConfig cfg;
  if (!WebPInitDecoderConfig(&cfg)) return base::Error("webp: no decoder");
  // The features go into cfg.input, which WebPDecode below reads.
  VP8StatusCode st = WebPGetFeatures(data.data(), data.size(), &cfg.input);
  if (st != VP8_STATUS_OK) return webpError(st);
  if (cfg.input.width < 1 || cfg.input.height < 1) return base::Error("webp: invalid dimensions");
  Picture pic(cfg.input.width, cfg.input.height);
  cfg.output.colorspace = MODE_rgbA;  // premultiplied
  // With external memory, libwebp writes straight into pic.rgba using a stride of width * 4 and
  // the buffer's size.
  cfg.output.is_external_memory = 1;
  cfg.output.u.RGBA.rgba = pic.rgba.data();
  cfg.output.u.RGBA.stride = pic.width * 4;
  cfg.output.u.RGBA.size = pic.rgba.size();
  st = WebPDecode(data.data(), data.size(), &cfg);
  // Called on success and failure alike; it does not free external memory, so pic keeps its
  // pixels.
  WebPFreeDecBuffer(&cfg.output);
  if (st != VP8_STATUS_OK) return webpError(st);
  return pic;
}

}  // namespace preview
