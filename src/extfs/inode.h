// An ext2/3/4 inode, decoded. Inodes sit in each group's inode table, the
// inode size apart; inode n (from 1) is entry (n-1) % inodes-per-group of
// group (n-1) / inodes-per-group. Little-endian; from the kernel's
// Documentation/filesystems/ext4/inodes.rst:
//
//   offset  width  field
//   0x00    2      mode (type in the top 4 bits: 0x4000 folder, 0x8000 file)
//   0x04    4      size (low 32 bits);  0x6C  4  size (high 32 bits)
//   0x08    4      access time; 0x0C change time; 0x10 modify time; 0x14 deletion time
//   0x1A    2      links count
//   0x20    4      flags (0x80000 extents, 0x10000000 inline data, 0x1000 hashed folder)
//   0x28    60     block map (12 direct, indirect, double, triple), extent
//                  tree root, or inline data
//   0x64    4      generation
//   0x68    4      extended attribute block (low 32 bits); 0x76 2 its high 16
//   0x80    2      extra size (bytes in use from 0x80 on, inodes above 128 bytes)
//   0x84..0x97     change/modify/access time extra, creation time and its extra
//                  (extra: low 2 bits widen the seconds, the rest nanoseconds)
//   0x80 + extra size: in-inode extended attributes (magic 0xEA020000), where
//                  inline data past the first 60 bytes is kept ("system.data")
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/time.h"

namespace extfs {

constexpr uint32_t kFlagIndex = 0x1000;
constexpr uint32_t kFlagExtents = 0x80000;
constexpr uint32_t kFlagInline = 0x10000000;

struct Inode {
  uint16_t mode = 0;
  uint16_t links = 0;
  uint32_t flags = 0;
  uint64_t size = 0;
  uint32_t generation = 0;
  int64_t dtime = 0;
  base::Time atime, ctime, mtime, crtime;
  std::array<uint8_t, 60> block{};
  // Inline data past the 60 bytes of block ("system.data" in the inode).
  std::vector<uint8_t> inlineMore;

  bool isDir() const { return (mode & 0xF000) == 0x4000; }
  bool isFile() const { return (mode & 0xF000) == 0x8000; }
  bool extents() const { return flags & kFlagExtents; }
  bool inlineData() const { return flags & kFlagInline; }
  // Whether the block map or extent root points at any data.
  bool hasMap() const;
  // Whether every byte of the inode was zero (never used).
  bool blank = true;
};

// Decodes one inode of the table (raw is its inode-size bytes).
Inode ParseInode(base::ByteSpan raw);

}  // namespace extfs
