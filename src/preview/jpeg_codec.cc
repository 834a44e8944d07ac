// JPEG through libjpeg-turbo: dimensions from the frame header, a decode
// that lets the library scale down by 1/8 steps (much cheaper than a full
// decode of a large photo), and the baseline encoder for thumbnails.
#include <turbojpeg.h>

#include <memory>

#include "preview/picture.h"

namespace preview {

namespace {

struct TjCloser {
  void operator()(void* h) const { tjDestroy(h); }
};
using Tj = std::unique_ptr<void, TjCloser>;

base::Error tjError(void* h, const char* what) {
  return base::Error(std::string("jpeg: ") + what + ": " + tjGetErrorStr2(h));
}

// The smallest library scaling factor that keeps the picture at least as
// large as wanted; 1/1 when none does.
tjscalingfactor pickScale(int w, int h, Dimensions want) {
  int n = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&n);
  tjscalingfactor best{1, 1};
  for (int i = 0; i < n; i++) {
    tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;  // never enlarge
    if (TJSCALED(w, f) < want.width || TJSCALED(h, f) < want.height) continue;
    if (TJSCALED(w, f) < TJSCALED(w, best)) best = f;
  }
  return best;
}

}  // namespace

base::Result<Dimensions> jpegDimensions(base::ByteSpan data) {
  Tj h(tjInitDecompress());
  if (!h) return base::Error("jpeg: no decoder");
  int w = 0, ht = 0, sub = 0, cs = 0;
  if (tjDecompressHeader3(h.get(), data.data(), data.size(), &w, &ht, &sub, &cs) != 0)
    return tjError(h.get(), "header");
  // Tables without a frame header say nothing about a picture.
  if (w < 1 || ht < 1) return base::Error("jpeg: missing frame header");
  return Dimensions{w, ht};
}

base::Result<Picture> jpegDecode(base::ByteSpan data, Dimensions want) {
  Tj h(tjInitDecompress());
  if (!h) return base::Error("jpeg: no decoder");
  int w = 0, ht = 0, sub = 0, cs = 0;
  if (tjDecompressHeader3(h.get(), data.data(), data.size(), &w, &ht, &sub, &cs) != 0)
    return tjError(h.get(), "header");
  if (w < 1 || ht < 1) return base::Error("jpeg: invalid dimensions");
  tjscalingfactor f = pickScale(w, ht, want);
  Picture pic(TJSCALED(w, f), TJSCALED(ht, f));
  bool cmyk = cs == TJCS_CMYK || cs == TJCS_YCCK;
  // Warnings (such as data that ends early, which leaves the rest grey) still
  // give a picture; only fatal errors fail. Scans are limited so a hostile
  // progressive file cannot spin.
  int rc = tjDecompress2(h.get(), data.data(), data.size(), pic.rgba.data(), pic.width, 0,
                         pic.height, cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_LIMITSCANS);
  if (rc != 0 && tjGetErrorCode(h.get()) != TJERR_WARNING) return tjError(h.get(), "decode");
  if (cmyk) {
    // Adobe CMYK is stored inverted: 255 means no ink.
    for (size_t i = 0; i < pic.rgba.size(); i += 4) {
      unsigned k = pic.rgba[i + 3];
      for (int c = 0; c < 3; c++) pic.rgba[i + c] = uint8_t(pic.rgba[i + c] * k / 255);
      pic.rgba[i + 3] = 255;
    }
  }
  return pic;
}

base::Result<std::vector<uint8_t>> jpegEncode(const Picture& pic, int quality) {
  Tj h(tjInitCompress());
  if (!h) return base::Error("jpeg: no encoder");
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  int rc = tjCompress2(h.get(), pic.rgba.data(), pic.width, 0, pic.height, TJPF_RGBA, &out,
                       &outSize, TJSAMP_420, quality, 0);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (rc != 0) return tjError(h.get(), "encode");
  return std::vector<uint8_t>(out, out + outSize);
}

}  // namespace preview
