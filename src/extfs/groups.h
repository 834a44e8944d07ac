// Block group descriptors: a table right after the superblock (block
// first-data-block + 1), 32 bytes each, or the size the superblock names
// with 64bit; with meta_bg, the table's blocks from first-meta-bg on sit at
// the start of the groups they describe. Little-endian, from
// Documentation/filesystems/ext4/group_descr.rst:
//
//   0x00 4 block bitmap; 0x04 4 inode bitmap; 0x08 4 inode table (low 32 bits)
//   0x12 2 flags (1 inode table and bitmap not in use, 2 block bitmap not in use)
//   0x1C 2 inodes never used at the table's end (with group checksums)
//   0x1E 2 checksum
//   64bit: 0x20 4 block bitmap; 0x24 4 inode bitmap; 0x28 4 inode table (high
//          32 bits); 0x32 2 inodes never used (high 16 bits)
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "extfs/super.h"
#include "vol/device.h"

namespace extfs {

constexpr uint16_t kInodeUninit = 1;
constexpr uint16_t kBlockUninit = 2;

struct Group {
  uint64_t blockBitmap = 0;
  uint64_t inodeBitmap = 0;
  uint64_t inodeTable = 0;
  uint16_t flags = 0;
  uint32_t unusedInodes = 0;  // trusted only with group checksums
  bool csumBad = false;
};

// Decodes descriptor g from its bytes.
Group ParseGroup(base::ByteSpan d, const Super& sb, uint32_t g);

// The volume block holding the descriptor table's block i.
uint64_t DescriptorBlock(const Super& sb, uint64_t i);

// Reads all descriptors; a block that cannot be read gives descriptors of
// zeros (their groups then read as empty).
std::vector<Group> ReadGroups(vol::ReaderAt& dev, const Super& sb);

}  // namespace extfs
