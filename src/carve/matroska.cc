// Matroska and WebM: an EBML header (1A 45 DF A3, size, DocType inside),
// then the Segment element (18 53 80 67) whose size gives the file's end.
// A Segment of unknown size (live recordings) is measured by walking its
// top-level elements.
#include <algorithm>
#include <array>
#include <bit>

#include "carve/find.h"
#include "carve/validators.h"

namespace carve {

namespace {

// The Segment element's ID with its length bits kept, as ebmlID returns it.
constexpr uint32_t kSegment = 0x18538067;
// Cap on the size of the EBML header's body, the part searched for the DocType.
constexpr int64_t kMaxHeader = 4096;
// IDs accepted as top-level elements while walking a Segment of unknown size; any other ID ends
// the walk.
constexpr std::array<uint32_t, 10> mkvTop = {0x114D9B74, 0x1549A966, 0x1654AE6B, 0x1F43B675,
                                             0x1C53BB6B, 0x1941A469, 0x1043A770, 0x1254C367,
                                             0xEC,       0xBF};

}  // namespace

// The length is the count of leading zeros of the first byte plus one, and 0xFF >> length removes
// the marker bit. For example, 0x81 gives length 1 and value 1, and 40 02 gives length 2 and value
// 2. A value of all ones, such as 0xFF (value 0x7F), means the size is unknown. A first byte of 0
// would need more than 8 bytes and is rejected.
Vint vint(base::ByteSpan b) {
  if (b.empty() || b[0] == 0) return {};
  const int length = std::countl_zero(b[0]) + 1;
  if (b.size() < size_t(length)) return {};
  Vint v;
  v.length = length;
  v.value = b[0] & (0xFF >> length);
  for (int i = 1; i < length; i++) v.value = v.value << 8 | b[size_t(i)];
  v.unknown = v.value == (uint64_t(1) << (7 * length)) - 1;
  return v;
}

EbmlID ebmlID(base::ByteSpan b) {
  // IDs are at most 4 bytes, so a first byte below 0x10 is rejected. The marker bits stay in the
  // ID, so 18 53 80 67 gives 0x18538067.
  if (b.empty() || b[0] < 0x10) return {};
  const int length = std::countl_zero(b[0]) + 1;
  if (b.size() < size_t(length)) return {};
  EbmlID id;
  id.length = length;
  for (int i = 0; i < length; i++) id.id = id.id << 8 | b[size_t(i)];
  return id;
}

Sized matroska(reader& rd, int64_t off) {
  // The header's size follows the 4-byte EBML magic.
  const Vint head = vint(rd.at(off + 4, 12));
  if (head.length == 0 || head.unknown || head.value > uint64_t(kMaxHeader)) return {};
  Bytes header = rd.at(off + 4 + head.length, int64_t(head.value));
  std::string_view ext;
  // The DocType is found by searching the header body for the text, and "webm" is tested first.
  if (Contains(header, "webm")) {
    ext = "webm";
  } else if (Contains(header, "matroska")) {
    ext = "mkv";
  } else {
    return {};
  }

  // s is the offset just after the EBML header, where the Segment must start.
  const int64_t s = off + 4 + head.length + int64_t(head.value);
  Bytes seg = rd.at(s, 12);
  const EbmlID id = ebmlID(seg);
  if (id.id != kSegment || id.length != 4) return {};
  const Vint size = vint(base::Sub(seg, 4, 8));
  if (size.length == 0) return {};
  const int64_t body = s + 4 + size.length;
  if (!size.unknown) {
    if (size.value < 1 || size.value > uint64_t(maxISO)) return {};
    // A known size puts the file's end exactly at the end of the Segment's body.
    return {body + int64_t(size.value) - off, ext};
  }

  int64_t e = body;
  while (e - off < maxISO) {
    Bytes b = rd.at(e, 12);
    const EbmlID el = ebmlID(b);
    // The walk stops at the first unknown ID, short read or malformed size. What came before it
    // counts as the file.
    if (el.length == 0 || std::find(mkvTop.begin(), mkvTop.end(), el.id) == mkvTop.end()) break;
    const Vint len = vint(base::Sub(b, size_t(el.length), 8));
    if (len.length == 0 || len.unknown || len.value > uint64_t(maxISO)) break;
    e += el.length + len.length + int64_t(len.value);
  }
  // At least 64 bytes of top-level elements are required before a Segment of unknown size is
  // accepted.
  if (e - body < 64 || e - off > maxISO) return {};
  return {e - off, ext};
}

}  // namespace carve
