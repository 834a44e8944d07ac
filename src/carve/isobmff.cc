// ISO base media files (MP4, QuickTime, M4A, 3GP, HEIC, AVIF, CR3): an
// "ftyp" box, then top-level boxes. The file ends after the last well-formed
// top-level box.
#include <array>
#include <string_view>

#include "carve/box.h"
#include "carve/validators.h"

namespace carve {

namespace {

constexpr std::array<std::string_view, 26> isoBoxes = {
    "ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta", "pdin",
    "moof", "mfra", "styp", "sidx", "udta", "pnot", "PICT", "prfl", "junk",
    "beam", "xmp ", "iinf", "iloc", "idat", "Xtra", "CNCV", "CANO"};
constexpr std::array<std::string_view, 5> dataBoxes = {"mdat", "moov", "idat", "iloc", "meta"};

template <size_t N>
bool oneOf(std::string_view t, const std::array<std::string_view, N>& set) {
  for (std::string_view s : set)
    if (t == s) return true;
  return false;
}

std::string_view extOfBrand(std::string_view brand) {
  if (brand == "qt  ") return "mov";
  if (brand.starts_with("3gp") || brand.starts_with("3g2")) return "3gp";
  if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" ||
      brand == "heim" || brand == "hevc")
    return "heic";
  if (brand == "avif" || brand == "avis") return "avif";
  if (brand == "M4A " || brand == "M4B ") return "m4a";
  if (brand == "crx ") return "cr3";
  return "mp4";
}

// The extension by the major brand; a still image whose major brand is the
// general "mif1" or "msf1" is an AVIF when a compatible brand says so.
std::string_view extOf(reader& rd, int64_t off, uint32_t ftypSize, base::ByteSpan w) {
  const std::string_view ext = extOfBrand({reinterpret_cast<const char*>(w.data()) + 8, 4});
  if (!base::HasAt(w, 8, "mif1") && !base::HasAt(w, 8, "msf1")) return ext;
  Bytes ftyp = rd.at(off, ftypSize);
  for (size_t i = 16; i + 4 <= ftyp.size(); i += 4)
    if (base::HasAt(ftyp, i, "avif") || base::HasAt(ftyp, i, "avis")) return "avif";
  return ext;
}

}  // namespace

Sized isobmff(reader& rd, int64_t off, base::ByteSpan w, Hit& hit) {
  if (w.size() < 16) return {};
  const uint32_t ftypSize = base::U32be(w, 0);
  if (ftypSize < 16 || ftypSize > 512) return {};
  for (size_t i = 8; i < 12; i++)
    if (w[i] < 32 || w[i] > 126) return {};
  const std::string_view ext = extOf(rd, off, ftypSize, w);
  const bool photo = ext == "heic" || ext == "avif" || ext == "cr3";

  int64_t pos = off;
  bool data = false;
  while (pos - off < maxISO) {
    Bytes b = rd.at(pos, 16);
    const BoxHeader box = ReadBox(b);
    if (box.length == 0) break;
    if (!oneOf(box.type, isoBoxes) || (box.type == "ftyp" && pos != off)) break;
    if (box.size == 0) break;  // "to the end of the file", which is unknown here
    if (box.size > uint64_t(maxISO)) return {};
    if (oneOf(box.type, dataBoxes)) data = true;
    if (photo && hit.Taken.IsZero() && (box.type == "meta" || box.type == "moov"))
      isoExif(rd, off, pos, int64_t(box.size), hit);
    pos += int64_t(box.size);
  }
  if (!data || pos - off < 64 || pos - off > maxISO) return {};
  return {pos - off, ext};
}

}  // namespace carve
