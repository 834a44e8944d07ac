// MPEG audio Layer III frame headers (ISO/IEC 11172-3, 13818-3 and the
// MPEG-2.5 extension) and ID3v2 sizes, shared by the carver and the MP3
// preview.
#pragma once

#include "base/bytes.h"

namespace carve {

// Facts of one frame header; all 0 when the bytes are not a valid Layer III
// frame header.
struct Frame {
  int length = 0;   // bytes of the frame including its 4-byte header
  int samples = 0;  // per frame: 1152 for MPEG-1, 576 otherwise
  int rate = 0;     // sample rate in Hz
  int kbps = 0;     // bit rate
  int version = 0;  // version code: 3 (MPEG-1), 2 (MPEG-2) or 0 (MPEG-2.5)
};

// Decodes the 4-byte frame header at the start of b (fewer bytes: invalid).
Frame MP3Frame(base::ByteSpan b);

// An ID3v2 "synchsafe" number: the four bytes at the start of b hold seven
// bits each, most significant first (the tag's size; a frame's size in
// version 4). -1 when b is shorter or a byte has its top bit set.
int64_t Synchsafe(base::ByteSpan b);

}  // namespace carve
