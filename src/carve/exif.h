// EXIF's TIFF block, read once for the carver (a photo's listed date and
// camera) and the picture preview ("Taken", "Camera"). Each keeps its own
// rule for which date counts; the reading is here.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/time.h"
#include "carve/tiff.h"

namespace carve {

// The texts of a TIFF block held in memory (the walk of carve/tiff.h);
// all are empty when the block is not TIFF.
ExifTexts ReadExif(base::ByteSpan tiff);

// "YYYY:MM:DD HH:MM:SS" in the computer's local time zone with a year in
// [minYear, maxYear]; the zero time when malformed or out of range.
base::Time ExifTime(std::string_view text, int minYear, int maxYear);

}  // namespace carve
