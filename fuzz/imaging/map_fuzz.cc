// A mapfile from outside (left by an earlier copy, or by GNU ddrescue): the
// parser either refuses it or gives a map that covers the drive exactly,
// with sorted, merged blocks, and that reads back the same once written.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "imaging/map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the drive size.
  int64_t driveSize = (int64_t(data[0]) << 12) | (int64_t(data[1]) << 4);
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  base::Result<imaging::Map> m = imaging::Parse(text, driveSize);
  if (!m) return 0;
  int64_t next = 0;
  char last = 0;
  for (const imaging::Block& b : m->Blocks()) {
    if (b.pos != next || b.size <= 0 || b.status == last) std::abort();
    next = b.end();
    last = b.status;
  }
  if (next != driveSize) std::abort();
  base::Result<imaging::Map> back = imaging::Parse(imaging::Format(*m, {"again"}), driveSize);
  if (!back || back->Blocks() != m->Blocks() || back->curPos != m->curPos) std::abort();
  return 0;
}
