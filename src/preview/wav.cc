// WAV sound files: the RIFF header, the "fmt " chunk's format and the
// length it implies, and whether the file is as long as its header says.
//
//   0 "RIFF", 4 u32le size of what follows, 8 "WAVE", 12 chunks:
//   4-byte id, u32le body size, body (padded to an even size).
//   "fmt " body: 0 u16 format, 2 u16 channels, 4 u32 sample rate,
//   8 u32 byte rate.
#include "base/format.h"
#include "preview/handlers.h"

namespace preview {

Preview wav(vol::ReaderAt&, int64_t size, base::ByteSpan first) {
  if (first.size() < 44 || !base::HasAt(first, 0, "RIFF") || !base::HasAt(first, 8, "WAVE"))
    return mismatch("wav", sniff(first));
  Preview p = info("ok", "The sound file looks whole.");
  // Each chunk moves at least 8 bytes on, so the walk ends within `first`.
  for (size_t off = 12; base::InBounds(first, off, 8);) {
    uint32_t len = base::U32le(first, off + 4);
    if (base::HasAt(first, off, "fmt ") && len >= 16 && base::InBounds(first, off + 8, 16)) {
      size_t body = off + 8;
      uint32_t channels = base::U16le(first, body + 2);
      uint32_t rate = base::U32le(first, body + 4);
      uint32_t byteRate = base::U32le(first, body + 8);
      p.Facts.push_back({"Format", base::Sprintf("%d Hz, %d channel(s)", rate, channels)});
      if (byteRate != 0) p.Facts.push_back({"Length", clock(double(size - 44) / byteRate)});
    }
    uint64_t next = uint64_t(off) + 8 + len + (len & 1);
    if (next > first.size()) break;
    off = size_t(next);
  }
  if (size < int64_t(base::U32le(first, 4)) + 8) {
    p.Status = "damaged";
    p.Message = "The end of the sound file is missing.";
  }
  return p;
}

}  // namespace preview
