// Free space read as one stream: the device ranges of a list of regions,
// joined end to end, so that a file whose pieces lie in two free ranges with
// live clusters between them is carved whole. Stream offsets map back to the
// device ranges they came from.
#pragma once

#include <cstdint>
#include <vector>

#include "carve/carve.h"
#include "found/file.h"
#include "vol/device.h"

namespace scan {

class Stream : public vol::ReaderAt {
 public:
  // regions: ascending, non-overlapping device ranges.
  Stream(vol::ReaderAt& dev, std::span<const carve::Region> regions);

  int64_t Size() const { return size_; }
  // Reads the stream's bytes at stream offset off; past the end is
  // end-of-data. A device error ends the read with the bytes read so far.
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override;
  // The device pieces of the stream range [off, off+len), in order, with
  // pieces that touch on the device joined.
  std::vector<found::Extent> Extents(int64_t off, int64_t len) const;
  // The device offset of stream offset off (off < Size()).
  int64_t DevOf(int64_t off) const;
  // The stream offset of device offset d: where d lies, or the start of the
  // first piece after it (Size() when none).
  int64_t StreamOf(int64_t d) const;

 private:
  struct Piece {
    int64_t at;   // stream offset
    int64_t dev;  // device offset
    int64_t len;
  };
  // The piece holding stream offset off.
  size_t pieceOf(int64_t off) const;

  vol::ReaderAt& dev_;
  std::vector<Piece> pieces_;
  int64_t size_ = 0;
  std::vector<uint8_t> scratch_;
};

}  // namespace scan
