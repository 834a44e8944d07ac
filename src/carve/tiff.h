// The TIFF structure reader: EXIF blocks inside JPEGs and HEIC files, TIFF
// pictures and the camera raw files built on TIFF (CR2, NEF, ARW, PEF, DNG,
// ORF, RW2). A TIFF block starts "II" (little-endian) or "MM" (big-endian),
// a 16-bit magic and the 32-bit offset of IFD0; an IFD is a 16-bit entry
// count, 12-byte entries of tag, type, count and value (or the offset of a
// value longer than 4 bytes), then the offset of the next IFD. Offsets count
// from the block's start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "carve/bytes.h"

namespace carve {

// The texts of the tags the program shows, trimmed of spaces and NULs;
// empty when the tag is missing or its text lies outside the block.
struct ExifTexts {
  std::string Make;      // IFD0 Make
  std::string Model;     // IFD0 Model
  std::string DateTime;  // IFD0 DateTime (last changed)
  std::string Original;  // Exif IFD DateTimeOriginal (taken)
};

// A stretch of the block: an embedded JPEG, for previews.
struct Span {
  int64_t off = 0;
  int64_t len = 0;
};

struct TiffFacts {
  bool tiff = false;     // the header and IFD0 hold together
  uint16_t magic = 0;    // 42 for TIFF; 0x55 Panasonic; 0x4F52, 0x5352 Olympus
  int64_t end = 0;       // one past the furthest byte any part refers to
  bool outside = false;  // some IFD, value or image data lies beyond the limit
  bool dng = false;      // IFD0 has DNGVersion
  bool subIFDs = false;  // IFD0 lists SubIFDs (full-size images beyond IFD0)
  bool reduced = false;  // IFD0 is a reduced-size image (NewSubfileType 1)
  ExifTexts texts;
  std::vector<Span> jpegs;  // JPEG previews and thumbnails that the IFDs point to
};

// Walks the TIFF block whose bytes at(offset, n) gives (offsets from the
// block's start), up to limit bytes: the IFD0 chain, SubIFDs, the Exif, GPS
// and interoperability IFDs and the maker note's IFDs when their layout is
// known. Bounded in IFDs, entries and array lengths, and never visits an
// IFD twice. Structure that does not hold together inside a maker note is
// passed over; elsewhere it leaves tiff false when it is IFD0, and
// otherwise that IFD unread.
TiffFacts WalkTiff(const AtFn& at, int64_t limit);

}  // namespace carve
