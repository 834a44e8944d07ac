// TIFF pictures and the camera raw files built on TIFF end at the furthest
// byte their IFDs refer to; Fujifilm's RAF ends at the furthest block its
// header lists. Both are named by the EXIF texts they carry.
#include <algorithm>
#include <string_view>

#include "carve/validators.h"

namespace carve {

namespace {

constexpr int64_t kMinTIFF = 64;

bool startsWith(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if ((s[i] | 0x20) != (prefix[i] | 0x20)) return false;
  return true;
}

// The extension: the header's own magic or mark first, then the camera's
// maker where the file holds more than one image the way raw files do.
std::string_view extOf(const TiffFacts& f, base::ByteSpan head) {
  if (f.magic == 0x55) return "rw2";
  if (f.magic == 0x4F52 || f.magic == 0x5352) return "orf";
  if (f.dng) return "dng";
  const std::string_view make = f.texts.Make;
  if (base::HasAt(head, 8, "CR") && startsWith(make, "canon")) return "cr2";
  if (startsWith(make, "pentax") || startsWith(make, "ricoh imaging") || startsWith(make, "asahi"))
    return "pef";
  const bool raw = f.subIFDs || f.reduced;
  if (raw && startsWith(make, "nikon")) return "nef";
  if (raw && startsWith(make, "sony")) return "arw";
  return "tif";
}

}  // namespace

Sized tiff(reader& rd, int64_t off, Hit& hit) {
  const int64_t limit = std::min(rd.size() - off, maxTIFF);
  AtFn at = [&rd, off, limit](int64_t o, int64_t n) -> Bytes {
    if (o < 0 || o >= limit) return {};
    return rd.at(off + o, std::min(n, limit - o));
  };
  const TiffFacts f = WalkTiff(at, limit);
  if (!f.tiff || f.outside || f.end < kMinTIFF) return {};
  Bytes head = rd.at(off, 16);
  exifFacts(f.texts, hit);
  // Writers start every value on an even offset, and some pad the last
  // one: a zero byte after an odd end belongs to the file.
  if (f.end % 2 && f.end < limit) {
    Bytes pad = rd.at(off + f.end, 1);
    if (pad.size() == 1 && pad[0] == 0) return {f.end + 1, extOf(f, head), 1};
  }
  return {f.end, extOf(f, head)};
}

// RAF: "FUJIFILMCCD-RAW ", then big-endian (offset, length) pairs from 84:
// the JPEG preview, the raw header and the raw data, and in cameras with a
// second sensor or image two more pairs from 120.
int64_t raf(reader& rd, int64_t off, Hit& hit) {
  Bytes h = rd.at(off, 148);
  if (h.size() < 148) return 0;
  const int64_t limit = std::min(rd.size() - off, maxTIFF);
  int64_t end = 0;
  for (size_t at : {84, 92, 100, 120, 128}) {
    const int64_t o = base::U32be(h, at), n = base::U32be(h, at + 4);
    const bool needed = at < 120;
    if (o == 0 && n == 0 && at != 84) continue;
    if (o < 148 || n < 1 || o > limit - n) {
      if (needed) return 0;
      continue;
    }
    end = std::max(end, o + n);
  }
  // The preview is a JPEG with the EXIF block of the photo.
  const int64_t jpeg = base::U32be(h, 84);
  Bytes j = rd.at(off + jpeg, 6);
  if (j.size() < 6 || j[0] != 0xFF || j[1] != 0xD8) return 0;
  if (j[2] == 0xFF && j[3] == 0xE1) exif(rd, off + jpeg + 6, base::U16be(j, 4) - 2, hit);
  return end;
}

}  // namespace carve
