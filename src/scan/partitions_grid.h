// Where a lost partition may start: the offsets the search for boot sectors
// probes. Today's tools start partitions on 1 MiB boundaries. Disks
// partitioned before about 2008 start them on the track and cylinder
// boundaries of the disk's geometry (sectors per track x heads): the first
// partition one track in (sector 63), the others at a cylinder boundary, and
// logical partitions one track after their EBR, which sits at a cylinder
// boundary. Cylinders and tracks count 512-byte sectors.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace scan {

struct Geometry {
  int64_t sectors = 0;  // per track
  int64_t heads = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// The geometry a FAT or NTFS boot sector records (sectors per track, 16 bits
// at 24; heads, 16 bits at 26), or none (zeros) when it is implausible.
Geometry geometryOf(base::ByteSpan boot);

class StartGrid {
 public:
  // 1 MiB boundaries and the cylinders and tracks of 255 x 63 over the whole
  // disk. On a disk no larger than 1,024 cylinders of 255 x 63 (7.8 GiB; a
  // larger one was never partitioned with 16 heads) also 16 x 63 over its
  // first 1,024 cylinders, the most that geometry could address.
  explicit StartGrid(int64_t diskSize);
  // Adds the cylinders and tracks of the disk's own geometry (as its boot
  // sectors record it) over the whole disk; a zero geometry adds nothing.
  void addOwn(Geometry g);

  // The first offset at or after pos where a partition may start, or -1
  // when there is none (the result only overflows past 2^62).
  int64_t next(int64_t pos) const;

 private:
  struct line {
    int64_t step = 0;   // bytes between points
    int64_t phase = 0;  // offset of the first point
    int64_t limit = 0;  // points at or beyond this are not probed
  };
  void add(line l);
  void cylinders(Geometry g, int64_t limit);
  std::vector<line> lines_;
};

}  // namespace scan
