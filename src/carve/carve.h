// The carving scanner: finds files in raw device space by their headers.
//
// Scan walks the given regions at aligned positions (Base + k * Align),
// tests each position against a fixed table of signatures and, when one
// matches, asks that format's validator where the file ends. Every accepted
// file is passed at once to the add callback as a Hit; the scanner then jumps
// to the first aligned position at or after the file's end, so the inside of
// a carved file is never searched for further headers.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "vol/device.h"

namespace carve {

// One stretch of the device to search.
struct Region {
  int64_t Off = 0;
  int64_t Len = 0;
};

// How candidate positions are placed.
struct Options {
  // Distance between candidate positions; below 1 means 512.
  int64_t Align = 512;
  // Device offset to which candidate positions are aligned.
  int64_t Base = 0;
  // Given a candidate position, the end of a known range that holds it (space
  // of files the file system already listed), or any value not beyond the
  // position when none holds it. May be empty.
  std::function<int64_t(int64_t)> Skip;
};

// One carved file.
struct Hit {
  int64_t Off = 0;   // device offset of the first byte
  int64_t Size = 0;  // always > 0
  std::string Ext;   // lower case, no dot: "jpg", "docx", "exe" ...
  base::Time Taken;  // photo capture time from EXIF; zero when unknown
  std::string Model; // camera model from EXIF
  std::string Name;  // suggested file name from a program's version resource
  std::string Note;  // one-line summary of a program
};

// The bytes of the regions covered so far, over all regions since the call began.
using ProgressFn = std::function<void(int64_t done)>;
// Called on the scanning thread, in ascending offset order within a region.
using AddFn = std::function<void(Hit hit)>;

// Searches the regions of a device of the given size. The device's
// positioned read may be asked for any offset and length. Returns the
// context's cancellation (tested before every 4 MiB block) or no error;
// read errors are never returned: unreadable blocks are passed over.
// progress may be empty.
base::Status Scan(const base::Context& ctx, vol::ReaderAt& dev, int64_t size,
                  std::span<const Region> regions, const Options& opt, const ProgressFn& progress,
                  const AddFn& add);

// How a whole file's bytes (size bytes read through r from offset 0) stand
// against the signature table: Unknown when no header matches, Valid when the
// format's validator ends the file within its last slack bytes (slack 1: at
// exactly size), Invalid otherwise.
enum class Fit { Unknown, Valid, Invalid };
Fit Check(vol::ReaderAt& r, int64_t size, int64_t slack);

// What the signature table makes of a file's bytes (size bytes read through
// r from offset 0): whether a header matched, whether its validator accepted
// the bytes (a file may be longer than what the validator takes), and the
// format's extension ("jpg"; empty when only an accepting validator could
// name it).
struct Identified {
  bool known = false;
  bool valid = false;
  std::string ext;
};
Identified Identify(vol::ReaderAt& r, int64_t size);

// Size caps of the validators, in bytes.
inline constexpr int64_t maxJPEG = 125829120;     // 120 MiB
inline constexpr int64_t maxPNG = 314572800;      // 300 MiB (also BMP)
inline constexpr int64_t maxGIF = 104857600;      // 100 MiB
inline constexpr int64_t maxPDF = 524288000;      // 500 MiB
inline constexpr int64_t maxZIP = 2147483648;     // 2 GiB
inline constexpr int64_t maxOLE = 1073741824;     // 1 GiB (also MP3)
inline constexpr int64_t maxISO = 17179869184;    // 16 GiB (also Matroska)
inline constexpr int64_t maxPE = 4294967296;      // 4 GiB
inline constexpr int64_t maxTIFF = 4294967296;    // 4 GiB: TIFF offsets are 32-bit (also RAF)
inline constexpr int64_t maxPSD = 17179869184;    // 16 GiB (PSD and PSB)
inline constexpr int64_t maxSQLite = 17179869184; // 16 GiB

}  // namespace carve
