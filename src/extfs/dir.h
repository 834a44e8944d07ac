// Folder entries of ext2/3/4. A folder's blocks hold a chain of entries that
// covers each block exactly (linear folders; the blocks of a hashed folder
// read the same way, its index hidden inside entries of inode 0 or behind
// ".."). Little-endian, from Documentation/filesystems/ext4/directory.rst:
//
//   0  4  inode (0: unused)
//   4  2  record length (at least 8 + name length, a multiple of 4)
//   6  1  name length (the high byte of a 16-bit length without "filetype")
//   7  1  file type (1 file, 2 folder, ...; 0xDE marks a checksum tail)
//   8  n  name
//
// Removing an entry lengthens the record before it, so an older entry may
// survive in that slack; those are read too and marked not live.
// An inline folder (inline_data) starts with the parent's inode number
// (4 bytes) and its entries fill the rest of the inode's 60 bytes, and then
// the "system.data" attribute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace extfs {

struct DirEntry {
  uint32_t inode = 0;
  uint8_t type = 0;  // 0 unknown, 1 file, 2 folder, ...
  bool live = true;  // false: found in the slack of the entry before it
  std::string name;
};

// The entries of one folder block (or one inline area), "." and ".."
// included, in order. maxInode bounds the inode numbers taken. Returns false
// when the records do not chain exactly over the span (not a folder block,
// or a damaged one); the entries read until then are in out.
bool ParseDirBlock(base::ByteSpan b, bool filetype, uint32_t maxInode, std::vector<DirEntry>& out);

}  // namespace extfs
