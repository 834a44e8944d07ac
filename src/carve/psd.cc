// Photoshop pictures: PSD (version 1) and PSB (version 2, for large ones).
// A 26-byte header, then three sections each led by its length (the colour
// mode data, the image resources, the layers), then the merged image: a
// 16-bit compression, then the rows raw, or packed with a table of each
// row's packed length in front of them. All numbers are big-endian.
#include <algorithm>

#include "carve/validators.h"

namespace carve {

namespace {

constexpr int64_t kStep = 65536;

}  // namespace

Sized psd(reader& rd, int64_t off) {
  Bytes h = rd.at(off, 26);
  if (h.size() < 26 || !base::HasAt(h, 0, "8BPS")) return {};
  const int version = base::U16be(h, 4);
  if (version != 1 && version != 2) return {};
  for (size_t i = 6; i < 12; i++)
    if (h[i] != 0) return {};
  const int64_t channels = base::U16be(h, 12);
  const int64_t height = base::U32be(h, 14), width = base::U32be(h, 18);
  const int64_t depth = base::U16be(h, 22), mode = base::U16be(h, 24);
  const int64_t maxSide = version == 1 ? 30000 : 300000;
  if (channels < 1 || channels > 56 || height < 1 || height > maxSide || width < 1 || width > maxSide)
    return {};
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return {};
  if (mode > 9 || mode == 5 || mode == 6) return {};

  int64_t pos = off + 26;
  for (int section = 0; section < 3; section++) {
    const int width64 = section == 2 && version == 2 ? 8 : 4;
    Bytes l = rd.at(pos, width64);
    if (int64_t(l.size()) < width64) return {};
    const int64_t length = width64 == 8 ? int64_t(base::U64be(l, 0)) : int64_t(base::U32be(l, 0));
    if (length < 0 || length > maxPSD) return {};
    if (section == 1 && length > 0 && !base::HasAt(rd.at(pos + 4, 4), 0, "8BIM")) return {};
    pos += width64 + length;
    if (pos - off > maxPSD) return {};
  }
  Bytes c = rd.at(pos, 2);
  if (c.size() < 2) return {};
  const int compression = base::U16be(c, 0);
  const int64_t rowBytes = (width * depth + 7) / 8;
  const int64_t rows = channels * height;
  pos += 2;
  if (compression == 0) {
    pos += rows * rowBytes;
  } else if (compression == 1) {
    // Each row's packed length: at least a run's header and one byte, and
    // PackBits at its worst (runs of one byte) doubles a row.
    const int entry = version == 1 ? 2 : 4;
    const int64_t most = 2 * rowBytes + 2;
    int64_t data = 0;
    for (int64_t i = 0; i < rows;) {
      const int64_t n = std::min(rows - i, kStep / entry);
      Bytes t = rd.at(pos + i * entry, n * entry);
      if (int64_t(t.size()) < n * entry) return {};
      for (int64_t k = 0; k < n; k++) {
        const int64_t row = entry == 2 ? base::U16be(t, size_t(k) * 2) : base::U32be(t, size_t(k) * 4);
        if (row < 2 || row > most) return {};
        data += row;
      }
      i += n;
    }
    pos += rows * entry + data;
  } else {
    return {};  // compressed with zip: the length is nowhere
  }
  if (pos - off > maxPSD) return {};
  return {pos - off, version == 1 ? "psd" : "psb"};
}

}  // namespace carve
