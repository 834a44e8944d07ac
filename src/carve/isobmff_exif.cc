// The EXIF texts of ISO media photos. HEIC and AVIF keep EXIF as an item of
// the "meta" box: "iinf" names the item of type "Exif", "iloc" says where
// its bytes lie in the file, and those start with the 32-bit offset of the
// TIFF block after them. CR3 keeps it in boxes of Canon's "uuid" box inside
// "moov": "CMT1" the main IFD, "CMT2" the Exif IFD, each a TIFF block.
#include <algorithm>
#include <array>
#include <cstring>

#include "carve/box.h"
#include "carve/exif.h"
#include "carve/validators.h"

namespace carve {

namespace {

constexpr int64_t kMaxBox = 1 << 20;  // of the meta or moov box read
constexpr int64_t kMaxExif = 65536;

constexpr std::array<uint8_t, 16> canonUUID = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                               0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};

// Calls f(type, body) for each box in b; stops at the first malformed one.
template <class F>
void children(base::ByteSpan b, F f) {
  size_t pos = 0;
  while (pos + 8 <= b.size()) {
    const BoxHeader h = ReadBox(b.subspan(pos));
    if (h.length == 0 || h.size == 0 || h.size > b.size() - pos) return;
    if (!f(h.type, b.subspan(pos + size_t(h.length), size_t(h.size) - size_t(h.length)))) return;
    pos += size_t(h.size);
  }
}

uint64_t beN(base::ByteSpan b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = v << 8 | b[at + size_t(i)];
  return v;
}

// The item ID of the "Exif" item of an "iinf" body, or 0.
uint32_t exifItem(base::ByteSpan iinf) {
  if (iinf.size() < 6) return 0;
  const size_t first = iinf[0] == 0 ? 6 : 8;
  uint32_t id = 0;
  if (first > iinf.size()) return 0;
  children(iinf.subspan(first), [&](std::string_view type, base::ByteSpan e) {
    if (type != "infe" || e.size() < 4) return true;
    const int version = e[0];
    if (version < 2) return true;
    const size_t idLen = version == 2 ? 2 : 4;
    if (e.size() < 4 + idLen + 2 + 4) return true;
    if (base::HasAt(e, 4 + idLen + 2, "Exif")) {
      id = uint32_t(beN(e, 4, int(idLen)));
      return false;
    }
    return true;
  });
  return id;
}

// The file offset and length of an item's first extent from an "iloc"
// body, or a zero length.
Span itemPlace(base::ByteSpan iloc, uint32_t item) {
  if (iloc.size() < 8) return {};
  const int version = iloc[0];
  const int offSize = iloc[4] >> 4, lenSize = iloc[4] & 15, baseSize = iloc[5] >> 4;
  const int indexSize = version >= 1 ? iloc[5] & 15 : 0;
  size_t p = 6;
  const int idLen = version < 2 ? 2 : 4;
  const uint64_t count = beN(iloc, p, idLen);
  p += size_t(idLen);
  for (uint64_t i = 0; i < count && i < 4096; i++) {
    if (p + size_t(idLen) + 2 + 2 + size_t(baseSize) + 2 > iloc.size()) return {};
    const uint64_t id = beN(iloc, p, idLen);
    p += size_t(idLen);
    int method = 0;
    if (version >= 1) {
      method = iloc[p + 1] & 15;
      p += 2;
    }
    p += 2;  // data reference index
    const uint64_t baseOff = beN(iloc, p, baseSize);
    p += size_t(baseSize);
    const uint64_t extents = beN(iloc, p, 2);
    p += 2;
    const size_t each = size_t(indexSize + offSize + lenSize);
    if (p + each * extents > iloc.size()) return {};
    if (id == item && extents >= 1 && method == 0) {
      const uint64_t o = beN(iloc, p + size_t(indexSize), offSize);
      const uint64_t n = beN(iloc, p + size_t(indexSize + offSize), lenSize);
      return {int64_t(baseOff + o), int64_t(n)};
    }
    p += each * extents;
  }
  return {};
}

void merge(ExifTexts& into, const ExifTexts& t) {
  if (into.Model.empty()) into.Model = t.Model;
  if (into.DateTime.empty()) into.DateTime = t.DateTime;
  if (into.Original.empty()) into.Original = t.Original;
}

}  // namespace

void isoExif(reader& rd, int64_t off, int64_t box, int64_t size, Hit& hit) {
  Bytes b = rd.at(box, std::min(size, kMaxBox));
  const BoxHeader h = ReadBox(b);
  if (h.length == 0 || int64_t(b.size()) < int64_t(h.length) + 4) return;
  base::ByteSpan body = b.span().subspan(size_t(h.length));
  ExifTexts texts;
  if (h.type == "meta") {
    body = body.subspan(4);  // version and flags
    uint32_t item = 0;
    Span place;
    children(body, [&](std::string_view type, base::ByteSpan c) {
      if (type == "iinf") item = exifItem(c);
      return true;
    });
    if (item == 0) return;
    children(body, [&](std::string_view type, base::ByteSpan c) {
      if (type == "iloc") place = itemPlace(c, item);
      return true;
    });
    if (place.len < 8) return;
    Bytes e = rd.at(off + place.off, std::min(place.len, kMaxExif));
    const uint32_t skip = base::U32be(e, 0);
    if (e.size() < 8 || skip > e.size() - 4) return;
    texts = ReadExif(e.span().subspan(4 + skip));
  } else if (h.type == "moov") {
    children(body, [&](std::string_view type, base::ByteSpan c) {
      if (type != "uuid" || c.size() < 16 || std::memcmp(c.data(), canonUUID.data(), 16) != 0) return true;
      children(c.subspan(16), [&](std::string_view t, base::ByteSpan cmt) {
        if (t == "CMT1" || t == "CMT2") merge(texts, ReadExif(cmt));
        return true;
      });
      return false;
    });
  }
  exifFacts(texts, hit);
}

}  // namespace carve
