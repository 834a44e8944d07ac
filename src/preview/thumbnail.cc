// Thumbnails: at most MaxSide pixels on the longer side, never enlarged,
// scaled with approximate bilinear filtering, watermarked and encoded.
#include <algorithm>
#include <cmath>

#include "preview/picture.h"
#include "preview/preview.h"

namespace preview {

Dimensions thumbnailSize(int width, int height) {
  int64_t longer = std::max(width, height);
  if (longer <= MaxSide) return {std::max(1, width), std::max(1, height)};
  // Integer arithmetic keeps the longer side at exactly MaxSide.
  auto side = [&](int v) { return int(std::max<int64_t>(1, int64_t(v) * MaxSide / longer)); };
  return {side(width), side(height)};
}

Picture scale(const Picture& src, int w, int h) {
  Picture dst(w, h);
  if (src.width < 1 || src.height < 1) return dst;
  double fx = double(src.width) / w, fy = double(src.height) / h;
  // Per destination column: the two source columns and the weight of the second.
  std::vector<int> x0(size_t(w), 0), x1(size_t(w), 0);
  std::vector<int> wx(size_t(w), 0);
  for (int x = 0; x < w; x++) {
    double sx = std::clamp((x + 0.5) * fx - 0.5, 0.0, double(src.width - 1));
    x0[size_t(x)] = int(sx);
    x1[size_t(x)] = std::min(x0[size_t(x)] + 1, src.width - 1);
    wx[size_t(x)] = int((sx - x0[size_t(x)]) * 256);
  }
  for (int y = 0; y < h; y++) {
    double sy = std::clamp((y + 0.5) * fy - 0.5, 0.0, double(src.height - 1));
    int y0 = int(sy), y1 = std::min(y0 + 1, src.height - 1);
    int wy = int((sy - y0) * 256);
    uint8_t* out = dst.at(0, y);
    for (int x = 0; x < w; x++, out += 4) {
      const uint8_t* a = src.at(x0[size_t(x)], y0);
      const uint8_t* b = src.at(x1[size_t(x)], y0);
      const uint8_t* c = src.at(x0[size_t(x)], y1);
      const uint8_t* d = src.at(x1[size_t(x)], y1);
      int u = wx[size_t(x)];
      for (int k = 0; k < 4; k++) {
        int top = a[k] * (256 - u) + b[k] * u;
        int bottom = c[k] * (256 - u) + d[k] * u;
        out[k] = uint8_t((top * (256 - wy) + bottom * wy + 32768) >> 16);
      }
    }
  }
  return dst;
}

base::Result<std::vector<uint8_t>> thumbnail(const Picture& pic, Dimensions full) {
  Dimensions t = thumbnailSize(full.width, full.height);
  Picture th = scale(pic, t.width, t.height);
  watermark(th);
  return jpegEncode(th, ThumbQuality);
}

}  // namespace preview
