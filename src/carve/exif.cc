// A JPEG's APP1 segment: "Exif" 00 00, then the TIFF block (also the
// texts of TIFF and camera raw files). The carver lists the photo with the time it was taken (DateTimeOriginal), or the time it was
// last changed (DateTime) when that is missing; a year outside 1995-2100 is a
// clock that was never set, and gives no date.
#include "carve/exif.h"
#include "carve/validators.h"

namespace carve {

namespace {

constexpr int64_t kMaxExif = 65536;

}  // namespace

base::Time exifDate(std::string_view s) { return ExifTime(s, 1995, 2100); }

void exif(reader& rd, int64_t payload, int64_t length, Hit& hit) {
  Bytes p = rd.at(payload, std::min(length, kMaxExif));
  if (p.size() < 14 || !base::HasAt(p, 0, std::string_view("Exif\0\0", 6))) return;
  exifFacts(ReadExif(p.span().subspan(6)), hit);
}

void exifFacts(const ExifTexts& t, Hit& hit) {
  if (!t.Model.empty()) hit.Model = t.Model;
  if (base::Time d = exifDate(t.Original); !d.IsZero()) {
    hit.Taken = d;
  } else if (hit.Taken.IsZero()) {
    hit.Taken = exifDate(t.DateTime);
  }
}

}  // namespace carve
