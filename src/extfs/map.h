// Where a file's blocks are: the extent tree (ext4) or the block map of
// ext2/3. Little-endian, from the kernel's Documentation/filesystems/ext4/
// dynamic.rst ("The Contents of inode.i_block"):
//
// Extent tree node (the inode's 60 bytes, or a whole tree block):
//   0   2  magic 0xF30A;  2  2  entries;  4  2  max entries;  6  2  depth
//   then 12-byte entries: index (depth > 0)
//     0 4 first logical block; 4 4 child block (low); 8 2 child block (high)
//   or leaf (depth 0)
//     0 4 first logical block; 4 2 length (above 32768: unwritten, minus 32768);
//     6 2 start block (high); 8 4 start block (low)
//
// Block map: 12 direct block numbers, then one indirect, one double and one
// triple indirect block of 4-byte block numbers; 0 is a hole.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "extfs/inode.h"
#include "found/file.h"

namespace extfs {

// A run of a file's blocks: logical block, its first physical block, count.
struct Run {
  uint64_t logical = 0;
  uint64_t physical = 0;
  uint64_t count = 0;
  bool unwritten = false;  // allocated but never written: reads as zeros
  friend bool operator==(const Run&, const Run&) = default;
};

// Gives the bytes of a tree or indirect block: the version that accept
// takes (a deleted file's tree blocks are read from the journal's older
// copies), or empty when none can be read.
using BlockFetch = std::function<std::vector<uint8_t>(uint64_t block, const std::function<bool(base::ByteSpan)>& accept)>;

struct MapLimits {
  uint64_t blocks = 0;       // blocks of the volume: any number at or past it is damage
  uint64_t maxLogical = 0;   // the file's size in blocks: runs past it are dropped
};

// Whether the bytes start a valid extent node with at least one entry.
bool ExtentNodeHolds(base::ByteSpan node);

// The runs of an extent-mapped inode, in logical order. Depth at most 5,
// no tree block read twice, at most 1<<20 runs; a damaged node ends the walk
// with an error, the runs found so far stay in out.
base::Status MapExtents(const Inode& in, const MapLimits& lim, const BlockFetch& fetch, std::vector<Run>& out);
// The runs of a block-mapped inode (ext2/3), in logical order, same bounds.
base::Status MapBlocks(const Inode& in, uint32_t blockSize, const MapLimits& lim, const BlockFetch& fetch,
                       std::vector<Run>& out);

// The file's pieces in file order as device byte ranges (holes and unwritten
// runs as Off -1), covering exactly size bytes.
std::vector<found::Extent> ExtentsOf(const std::vector<Run>& runs, uint32_t blockSize, uint64_t size);

}  // namespace extfs
