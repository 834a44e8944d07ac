// Partitions of a whole disk: those the partition tables still list and lost
// ones whose boot sector remains. All numbers little-endian; ss is the larger
// of the device's sector size and 512, and LBA x ss is a byte offset.
//
// MBR / EBR sector (LBA 0, or an EBR's LBA):
//   offset          width  field
//   446 + 16*i      16     partition entry i (0..3); within it:
//     +4            1      type: 0 empty, 05/0F/85 extended, EE GPT protective
//     +8            4      first LBA
//     +12           4      number of sectors
//   510             2      55 AA
// In an EBR, each entry is read by its type: an extended type links to the
// next EBR (first LBA relative to the extended partition), any other
// non-empty type is a logical partition (first LBA relative to this EBR).
// Most tools put the partition in entry 0 and the link in entry 1, but not
// all: some put a second partition in entry 1.
//
// GPT header (LBA 1, and the backup at the last LBA), UEFI standard, chapter 5:
//   0   8  "EFI PART"
//   72  8  first LBA of the entry array
//   80  4  number of entries (accepted 1..1024)
//   84  4  size of one entry (accepted 128..1024)
// GPT entry: 0 16 type GUID (all zero: unused); 32 8 first LBA; 40 8 last LBA.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "vol/boot_probe.h"
#include "vol/device.h"

namespace scan {

struct Part {
  int64_t start = 0;  // byte offset on the disk
  int64_t size = 0;   // bytes
  vol::FsKind fs = vol::FsKind::None;
  bool inTable = false;  // a table lists this start, or it is at offset 0
  friend bool operator==(const Part&, const Part&) = default;
};

// Byte offset -> length in bytes of the partitions the tables list.
using TableStarts = std::map<int64_t, int64_t>;

// The partitions that the MBR, its EBR chain and both GPT copies list.
TableStarts tableStarts(vol::Device& dev);
// Adds the logical partitions of the EBR chain of the extended partition
// that starts at extFirst (an LBA). At most 256 EBRs; the chain follows the
// first link of each and must move forward.
void logical(vol::Device& dev, int64_t ss, int64_t extFirst, TableStarts& starts);

// The file system whose boot sector is at off, and the size it claims (by
// the readers' probes, scan/probes.h).
vol::Probed fsAt(vol::ReaderAt& dev, int64_t off);

// Finds the partitions: the table starts, offsets 0 and 32,256, and a search
// of the points where partitions start (partitions_grid.h) that jumps over
// what it found and gives up after 1 GiB without a find, unless a table start
// lies further on. Returns them sorted by start, without overlaps (partitions
// from the tables win). stop is asked before each step; progress (may be
// empty) gets the search position.
std::vector<Part> findParts(vol::Device& dev, const std::function<bool()>& stop,
                            const std::function<void(int64_t pos)>& progress);

// "Partition 1 (NTFS, 20 GB)" or "Lost partition 2 (FAT32, 512 MB)".
std::string partName(size_t index, const Part& p);
// A size as "1.5 TB", "20 GB" or "512 MB".
std::string gb(int64_t n);

}  // namespace scan
