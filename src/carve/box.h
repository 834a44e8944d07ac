// The box header of ISO base media files (MP4, QuickTime, 3GP, M4A, HEIC),
// read by the carver (the file's length) and the video preview (the box
// tree): 32-bit big-endian size, 4-byte type; size 1 means a 64-bit size
// follows the type (16-byte header); size 0 means "to the end".
#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.h"

namespace carve {

struct BoxHeader {
  uint64_t size = 0;      // the whole box, header included; 0: to the end
  int length = 0;         // of the header: 8 or 16; 0 when not a header
  std::string_view type;  // points into the bytes read
};

// The header at the start of b. Not a header (length 0) when b is too short
// or the size is smaller than the header itself.
BoxHeader ReadBox(base::ByteSpan b);

}  // namespace carve
