// The jbd2 journal's blocks, decoded. Every number big-endian; from the
// kernel's Documentation/filesystems/ext4/journal.rst.
//
// Every metadata block of the journal starts with a 12-byte header:
//   0 4 magic 0xC03B3998;  4 4 block type;  8 4 transaction sequence
// Types: 1 descriptor, 2 commit, 3 superblock v1, 4 superblock v2, 5 revoke.
//
// Superblock (journal block 0):
//   0x0C 4 block size; 0x10 4 blocks in the journal; 0x14 4 first log block;
//   0x18 4 first expected sequence; 0x1C 4 block of the log's start (0: clean);
//   0x24 4 compatible features (1 checksum v1); 0x28 4 incompatible features
//   (1 revoke, 2 64-bit, 4 async commit, 8 checksum v2, 0x10 checksum v3);
//   0x30 16 UUID
//
// Descriptor: header, then tags until the "last tag" flag or the block's
// end (less a 4-byte tail with checksum v2/v3). A tag:
//   checksum v3:  0 4 block; 4 4 flags; 8 4 block (high); 12 4 checksum  (16 bytes)
//   otherwise:    0 4 block; 4 2 checksum; 6 2 flags; 8 4 block (high, 64-bit only)
//                 (8 bytes, 12 with 64-bit, 2 more with checksum v2)
// Flags: 1 escaped (the copy's first 4 bytes were the magic and are zero),
// 2 same UUID (else 16 bytes of UUID follow the tag), 4 deleted, 8 last tag.
// The copies of the tagged blocks follow the descriptor in tag order.
// A tag's checksum: CRC-32C seeded with CRC-32C(~0, UUID), over the sequence
// (4 bytes, big-endian) and the copy; v2 keeps its low 16 bits.
//
// Revoke: header, 0x0C 4 bytes used (from the block's start), then block
// numbers of 4 bytes (8 with 64-bit).
// Commit: header, ... 0x30 8 commit seconds, 0x38 4 nanoseconds.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"

namespace extfs {

constexpr uint32_t kJournalMagic = 0xC03B3998;
enum JournalBlockType : uint32_t { kDescriptor = 1, kCommit = 2, kSuperV1 = 3, kSuperV2 = 4, kRevoke = 5 };

struct JournalSuper {
  uint32_t blockSize = 0;
  uint32_t maxLen = 0;
  uint32_t first = 0;
  uint32_t sequence = 0;
  uint32_t start = 0;
  uint32_t compat = 0, incompat = 0;
  uint8_t uuid[16] = {};
  bool is64() const { return incompat & 0x2; }
  bool csumV2() const { return incompat & 0x8; }
  bool csumV3() const { return incompat & 0x10; }
  // Bytes of one tag (without the UUID that may follow it).
  size_t tagBytes() const;
  // The 4-byte checksum tail of descriptor and revoke blocks.
  size_t tailBytes() const { return csumV2() || csumV3() ? 4 : 0; }
};

// Decodes the journal superblock; fsBlockSize is the volume's block size,
// which an internal journal shares.
base::Result<JournalSuper> ParseJournalSuper(base::ByteSpan b, uint32_t fsBlockSize);

struct Header {
  uint32_t type = 0;
  uint32_t sequence = 0;
};
// The header of a journal block, or none (type 0) without the magic.
Header ParseHeader(base::ByteSpan b);

struct Tag {
  uint64_t block = 0;
  uint32_t flags = 0;
  uint32_t checksum = 0;
  bool escaped() const { return flags & 1; }
};
// The tags of a descriptor block, at most as many as fit.
std::vector<Tag> ParseTags(base::ByteSpan b, const JournalSuper& js);
// The block numbers of a revoke block.
std::vector<uint64_t> ParseRevoke(base::ByteSpan b, const JournalSuper& js);
// The commit time of a commit block (Unix seconds; 0 when not recorded).
int64_t CommitTime(base::ByteSpan b);
// Whether a copy matches its tag's checksum (true without checksums v2/v3).
bool TagHolds(const JournalSuper& js, const Tag& t, uint32_t sequence, base::ByteSpan copy);

}  // namespace extfs
