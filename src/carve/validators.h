// The format validators behind the signature table. Each takes the device
// offset of a header that matched and answers the file's length in bytes, or
// 0 when the structure does not hold together (no hit). They read only
// through the scanner's paged reader and keep no state between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/time.h"
#include "carve/carve.h"
#include "carve/reader.h"
#include "carve/tiff.h"

namespace carve {

// A length and the extension it was found with.
struct Sized {
  int64_t size = 0;
  std::string_view ext;
  int64_t optional = 0;  // last bytes of size that may be padding after the file's true end
};

// The signature table: tests the header window (at least 16 bytes from the
// candidate position) and fills the hit when a validator accepts it. known,
// when given, tells whether a header test passed (the format has a
// validator), whatever the validator then said; hit.Ext then names the
// header's format (empty when only the validator could tell it) even when
// the validator rejected the bytes. optional, when given, gets how many of
// the hit's last bytes may be padding.
bool match(reader& rd, base::ByteSpan window, int64_t off, Hit& hit, bool* known = nullptr,
           int64_t* optional = nullptr);

// Rules that need nothing but the header.
int64_t bmp(base::ByteSpan window);
Sized riff(base::ByteSpan window);

// Pictures, documents and archives.
int64_t jpeg(reader& rd, int64_t off, Hit& hit);
void exif(reader& rd, int64_t payload, int64_t length, Hit& hit);
void exifFacts(const ExifTexts& texts, Hit& hit);
base::Time exifDate(std::string_view text);
int64_t png(reader& rd, int64_t off);
int64_t gif(reader& rd, int64_t off);
int64_t pdf(reader& rd, int64_t off);
Sized zip(reader& rd, int64_t off);
std::string_view officeFromCD(reader& rd, int64_t cd, int64_t length);
Sized ole(reader& rd, int64_t off);
std::string utf16Names(base::ByteSpan sector);
int64_t sevenZip(reader& rd, int64_t off);

// TIFF pictures, camera raw files and what photo editors and phones keep.
Sized tiff(reader& rd, int64_t off, Hit& hit);
int64_t raf(reader& rd, int64_t off, Hit& hit);
Sized psd(reader& rd, int64_t off);
int64_t sqlite(reader& rd, int64_t off);

// Audio and video.
Sized isobmff(reader& rd, int64_t off, base::ByteSpan window, Hit& hit);
// Fills the hit's EXIF facts from a photo's top-level "meta" or "moov" box
// at box (size bytes) of the file at off.
void isoExif(reader& rd, int64_t off, int64_t box, int64_t size, Hit& hit);
int64_t mp3(reader& rd, int64_t off, base::ByteSpan window);
Sized matroska(reader& rd, int64_t off);

// EBML numbers.
struct Vint {
  uint64_t value = 0;
  int length = 0;  // 0 when invalid
  bool unknown = false;
};
Vint vint(base::ByteSpan b);
struct EbmlID {
  uint32_t id = 0;
  int length = 0;  // 0 when invalid
};
EbmlID ebmlID(base::ByteSpan b);

// Windows programs: fills the hit's Name and Note.
int64_t program(reader& rd, int64_t off, Hit& hit);

}  // namespace carve
