// Photoshop pictures by their merged image: the channels one after the
// other, each row raw or packed (PackBits, with a table of the packed row
// lengths for every channel in front). Grey, RGB, CMYK and indexed
// pictures of 8 or 16 bits a sample are shown.
#include <algorithm>
#include <span>

#include "base/bytes.h"
#include "preview/handlers.h"
#include "preview/picture.h"

namespace preview {

namespace {

// Unpacks one PackBits row into out (exactly out.size() bytes); false when
// the packed bytes do not fill it.
bool unpack(base::ByteSpan in, std::span<uint8_t> out) {
  size_t i = 0, o = 0;
  while (o < out.size() && i < in.size()) {
    const int n = int8_t(in[i++]);
    if (n >= 0) {
      const size_t k = size_t(n) + 1;
      if (i + k > in.size() || o + k > out.size()) return false;
      std::copy_n(in.begin() + i, k, out.begin() + o);
      i += k;
      o += k;
    } else if (n != -128) {
      const size_t k = size_t(1 - n);
      if (i >= in.size() || o + k > out.size()) return false;
      std::fill_n(out.begin() + o, k, in[i++]);
      o += k;
    }
  }
  return o == out.size();
}

Preview broken() { return info("damaged", "The picture is damaged: it could not be opened."); }
Preview incomplete() {
  return info("damaged", "The picture is incomplete: its end is missing or was overwritten.");
}

}  // namespace

Preview psdPhoto(vol::ReaderAt& r, int64_t size) {
  if (size > MaxPictureBytes) return info("unknown", "This picture is too large to preview.");
  const std::vector<uint8_t> f = readSome(r, 0, size_t(size));
  if (f.size() < 26 || !base::HasAt(f, 0, "8BPS"))
    return info("damaged", "The picture is damaged: its header could not be read.");
  const int version = base::U16be(f, 4);
  const int channels = base::U16be(f, 12), depth = base::U16be(f, 22), mode = base::U16be(f, 24);
  const int64_t h = base::U32be(f, 14), w = base::U32be(f, 18);
  if (w < 1 || h < 1 || w > MaxPicturePixels || h > MaxPicturePixels || w * h > MaxPicturePixels)
    return info("unknown", "This picture is too large to preview (" + std::to_string(w) + " \u00d7 " +
                               std::to_string(h) + ").");
  const int colours = mode == 1 || mode == 2 ? 1 : mode == 3 ? 3 : mode == 4 ? 4 : 0;
  if ((depth != 8 && depth != 16) || colours == 0 || channels < colours)
    return info("ok", "This photo format cannot be shown here, but its start looks right.",
                {{"Format", version == 1 ? "PSD" : "PSB"}});

  // The three sections before the image, each led by its length.
  size_t pos = 26;
  base::ByteSpan palette;
  for (int s = 0; s < 3; s++) {
    const size_t width = s == 2 && version == 2 ? 8 : 4;
    if (!base::InBounds(f, pos, width)) return broken();
    const uint64_t len = width == 8 ? base::U64be(f, pos) : base::U32be(f, pos);
    if (len > f.size() - pos - width) return incomplete();
    if (s == 0) palette = base::ByteSpan(f).subspan(pos + 4, size_t(len));
    pos += width + size_t(len);
  }
  if (mode == 2 && palette.size() < 768) return broken();
  if (!base::InBounds(f, pos, 2)) return broken();
  const int compression = base::U16be(f, pos);
  pos += 2;
  const size_t rowBytes = size_t(w) * size_t(depth / 8);
  const size_t rows = size_t(h);
  // The colour planes, 8 bits a sample (the high byte of 16-bit samples).
  std::vector<std::vector<uint8_t>> planes(size_t(colours), std::vector<uint8_t>(size_t(w * h)));
  std::vector<uint8_t> row(rowBytes);
  const size_t entry = version == 1 ? 2 : 4;
  size_t data = pos + (compression == 1 ? size_t(channels) * rows * entry : 0);
  if (compression != 0 && compression != 1) return broken();
  bool whole = true;
  for (size_t c = 0; c < size_t(colours) && whole; c++) {
    for (size_t y = 0; y < rows; y++) {
      base::ByteSpan in;
      if (compression == 0) {
        if (!base::InBounds(f, data, rowBytes)) { whole = false; break; }
        in = base::ByteSpan(f).subspan(data, rowBytes);
        data += rowBytes;
        std::copy(in.begin(), in.end(), row.begin());
      } else {
        const size_t at = pos + (c * rows + y) * entry;
        if (!base::InBounds(f, at, entry)) { whole = false; break; }
        const size_t n = entry == 2 ? base::U16be(f, at) : base::U32be(f, at);
        if (!base::InBounds(f, data, n) || !unpack(base::ByteSpan(f).subspan(data, n), row)) {
          whole = false;
          break;
        }
        data += n;
      }
      uint8_t* out = planes[c].data() + y * size_t(w);
      for (size_t x = 0; x < size_t(w); x++) out[x] = row[x * size_t(depth / 8)];
    }
  }
  if (!whole) return incomplete();

  Picture pic(static_cast<int>(w), static_cast<int>(h));
  for (size_t i = 0; i < size_t(w * h); i++) {
    uint8_t* px = &pic.rgba[i * 4];
    if (mode == 2) {
      const uint8_t k = planes[0][i];
      px[0] = palette[k], px[1] = palette[256 + k], px[2] = palette[512 + k];
    } else if (mode == 1) {
      px[0] = px[1] = px[2] = planes[0][i];
    } else if (mode == 3) {
      px[0] = planes[0][i], px[1] = planes[1][i], px[2] = planes[2][i];
    } else {  // CMYK, stored inverted: 255 is no ink
      const int k = planes[3][i];
      for (int j = 0; j < 3; j++) px[j] = uint8_t(planes[size_t(j)][i] * k / 255);
    }
    px[3] = 255;
  }
  return shown(pic, {int(w), int(h)});
}

}  // namespace preview
