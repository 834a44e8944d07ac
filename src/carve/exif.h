// EXIF's TIFF block, read once for the carver (a photo's listed date and
// camera) and the picture preview ("Taken", "Camera"). Each keeps its own
// rule for which date counts; the reading is here.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/time.h"

namespace carve {

// The texts of the tags the program shows, trimmed of spaces and NULs;
// empty when the tag is missing or its text lies outside the block.
struct ExifTexts {
  std::string Model;     // IFD0 Model
  std::string DateTime;  // IFD0 DateTime (last changed)
  std::string Original;  // Exif IFD DateTimeOriginal (taken)
};

// Reads a TIFF block ("II" little-endian or "MM" big-endian, IFD0 offset at
// 4; an IFD is a 16-bit entry count and 12-byte entries of tag, type, count
// and value or offset, offsets counted from the block's start). Entries
// that do not fit the block are skipped; all texts are empty when the block
// is not TIFF.
ExifTexts ReadExif(base::ByteSpan tiff);

// "YYYY:MM:DD HH:MM:SS" in the computer's local time zone with a year in
// [minYear, maxYear]; the zero time when malformed or out of range.
base::Time ExifTime(std::string_view text, int minYear, int maxYear);

}  // namespace carve
