/*
 * Reads a box header, taking the 64-bit size after the type when the 32-bit size is 1 and
 * rejecting any size smaller than the header.
 */
#include "carve/box.h"

namespace carve {

BoxHeader ReadBox(base::ByteSpan b) {
  if (b.size() < 8) return {};
  BoxHeader h{base::U32be(b, 0), 8, {reinterpret_cast<const char*>(b.data()) + 4, 4}};
  if (h.size == 1) {
    if (b.size() < 16) return {};
    h.size = base::U64be(b, 8);
    h.length = 16;
  }
  if (h.size != 0 && h.size < uint64_t(h.length)) return {};
  return h;
}

}  // namespace carve
