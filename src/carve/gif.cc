// GIF: header and logical screen descriptor (13 bytes), an optional global
// colour table, then blocks: extensions ("!"), images (",") with their data
// sub-blocks, and the trailer (";").
#include "carve/validators.h"

namespace carve {

namespace {

// Skips data sub-blocks (a length byte, then that many bytes, until a length
// of 0). False when the data runs out or past the cap.
bool skipSubBlocks(reader& rd, int64_t off, int64_t& pos) {
  while (true) {
    if (pos - off >= maxGIF) return false;
    Bytes b = rd.at(pos, 1);
    if (b.empty()) return false;
    pos += int64_t(b[0]) + 1;
    if (b[0] == 0) return true;
  }
}

int64_t colourTable(uint8_t flags) { return (flags & 0x80) ? 3 * (int64_t(2) << (flags & 7)) : 0; }

}  // namespace

int64_t gif(reader& rd, int64_t off) {
  Bytes head = rd.at(off, 13);
  if (head.size() < 13) return 0;
  int64_t pos = off + 13 + colourTable(head[10]);
  while (pos - off < maxGIF) {
    Bytes b = rd.at(pos, 10);
    if (b.empty()) return 0;
    switch (b[0]) {
      case '!':
        pos += 2;
        if (!skipSubBlocks(rd, off, pos)) return 0;
        break;
      case ',':
        if (b.size() < 10) return 0;
        pos += 10 + colourTable(b[9]) + 1;
        if (!skipSubBlocks(rd, off, pos)) return 0;
        break;
      case ';':
        return pos - off + 1;
      default:
        return 0;
    }
  }
  return 0;
}

}  // namespace carve
