// The watermark: "Velmarine Preview" drawn once into a small mask, doubled
// into a stamp, and laid in staggered rows across the thumbnail, each
// stroke lightened and given a one-pixel shadow below it.
#include <string_view>

#include "preview/font7x13.h"
#include "preview/picture.h"

namespace preview {

namespace {

constexpr std::string_view kText = "Velmarine Preview";
// The text is 17 characters of GlyphWidth columns each.
constexpr int kTextWidth = int(kText.size()) * GlyphWidth;  // 119
// One blank column on each side of the text, matching kOriginX on the left.
constexpr int kMaskW = kTextWidth + 2, kMaskH = 15;
constexpr int kStampW = 2 * kMaskW, kStampH = 2 * kMaskH;
// The top row of each glyph lands at kBaseline - GlyphAscent in the mask.
constexpr int kOriginX = 1, kBaseline = 11;
// Rows of stamps start at y = 8 and repeat every 64 pixels; within a row, a 40-pixel gap follows
// each stamp.
constexpr int kRowGap = 64, kFirstRow = 8, kStampGap = 40;

struct Stamp {
  bool set[kStampH][kStampW] = {};
  // Positions outside the stamp read as unset, so the row below the last stamp row always gets a
  // shadow.
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < kStampW && y < kStampH && set[y][x]; }
};

Stamp makeStamp() {
  bool mask[kMaskH][kMaskW] = {};
  int top = kBaseline - GlyphAscent;
  for (size_t i = 0; i < kText.size(); i++)
    for (int gy = 0; gy < GlyphHeight; gy++)
      for (int gx = 0; gx < GlyphWidth; gx++) {
        int mx = kOriginX + int(i) * GlyphWidth + gx, my = top + gy;
        // Glyph pixels that fall outside the mask are dropped.
        if (GlyphPixel(kText[i], gx, gy) && mx < kMaskW && my >= 0 && my < kMaskH)
          mask[my][mx] = true;
      }
  Stamp s;
  for (int y = 0; y < kStampH; y++)
    for (int x = 0; x < kStampW; x++) s.set[y][x] = mask[y / 2][x / 2];
  return s;
}

void stampAt(Picture& pic, const Stamp& s, int x0, int y0) {
  for (int my = 0; my < kStampH; my++) {
    int y = y0 + my;
    if (y < 0 || y >= pic.height) continue;
    for (int mx = 0; mx < kStampW; mx++) {
      int x = x0 + mx;
      if (!s.set[my][mx] || x < 0 || x >= pic.width) continue;
      uint8_t* px = pic.at(x, y);
      // Moves each colour channel 45% toward white: 0 becomes 114 and 255 stays 255.
      for (int c = 0; c < 3; c++) px[c] = uint8_t((55 * px[c] + 11475) / 100);
      px[3] = 255;
      // A shadow is drawn only where the pixel below is not itself a stroke; it darkens that pixel
      // to 70%.
      if (y + 1 < pic.height && !s.at(mx, my + 1)) {
        uint8_t* below = pic.at(x, y + 1);
        for (int c = 0; c < 3; c++) below[c] = uint8_t(70 * below[c] / 100);
        below[3] = 255;
      }
    }
  }
}

}  // namespace

void watermark(Picture& pic) {
  // Built on the first call and reused by every later thumbnail.
  static const Stamp stamp = makeStamp();
  for (int row = 0; kFirstRow + kRowGap * row < pic.height; row++) {
    int y = kFirstRow + kRowGap * row;
    // Odd rows start half a stamp further right to stagger them, and every row starts left of 0 so
    // part of a stamp covers the left edge.
    int x = row % 2 == 0 ? -kStampW : -kStampW + kStampW / 2;
    for (; x < pic.width; x += kStampW + kStampGap) stampAt(pic, stamp, x, y);
  }
}

}  // namespace preview
