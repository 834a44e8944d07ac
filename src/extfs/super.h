// The ext2/3/4 superblock: 1024 bytes at byte 1024 of the volume, with
// backup copies at the start of groups 1, 3, 5, 7, 9, 25, 27 ... (sparse_super),
// or of every group without it. All numbers little-endian. Layout from the
// kernel's Documentation/filesystems/ext4/super.rst; the fields read:
//
//   offset  width  field
//   0x00    4      inodes count
//   0x04    4      blocks count (low 32 bits)
//   0x14    4      first data block (1 on 1 KiB-block volumes, else 0)
//   0x18    4      log2(block size) - 10 (accepted 0..6: 1 KiB .. 64 KiB)
//   0x20    4      blocks per group (1 .. 8 * block size)
//   0x28    4      inodes per group (1 .. 8 * block size)
//   0x2C    4      last mount time;  0x30 last write time
//   0x38    2      magic 0xEF53
//   0x4C    4      revision (0: 128-byte inodes, first inode 11)
//   0x54    4      first non-reserved inode (revision 1)
//   0x58    2      inode size (128 .. block size, a power of two)
//   0x5C    4      compatible features;  0x60 incompatible;  0x64 read-only compatible
//   0x68    16     UUID
//   0x78    16     volume name
//   0xCE    2      reserved GDT blocks (resize_inode)
//   0xE0    4      journal inode (usually 8)
//   0xFE    2      group descriptor size (64bit: 64 .. 1024)
//   0x104   4      first meta_bg
//   0x150   4      blocks count (high 32 bits, 64bit)
//   0x174   1      log2(groups per flex group)
//   0x270   4      checksum seed (csum_seed)
//   0x3FC   4      CRC-32C of bytes 0..0x3FB (metadata_csum)
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "vol/boot_probe.h"
#include "vol/device.h"

namespace extfs {

constexpr int64_t kSuperOffset = 1024;
constexpr size_t kSuperSize = 1024;

// Feature bits.
constexpr uint32_t kCompatHasJournal = 0x4;
constexpr uint32_t kIncompatFiletype = 0x2;
constexpr uint32_t kIncompatRecover = 0x4;
constexpr uint32_t kIncompatJournalDev = 0x8;
constexpr uint32_t kIncompatMetaBg = 0x10;
constexpr uint32_t kIncompatExtents = 0x40;
constexpr uint32_t kIncompat64Bit = 0x80;
constexpr uint32_t kIncompatFlexBg = 0x200;
constexpr uint32_t kIncompatCsumSeed = 0x2000;
constexpr uint32_t kIncompatInlineData = 0x8000;
constexpr uint32_t kRoCompatSparseSuper = 0x1;
constexpr uint32_t kRoCompatHugeFile = 0x8;
constexpr uint32_t kRoCompatGdtCsum = 0x10;
constexpr uint32_t kRoCompatDirNlink = 0x20;
constexpr uint32_t kRoCompatExtraIsize = 0x40;
constexpr uint32_t kRoCompatBigalloc = 0x200;
constexpr uint32_t kRoCompatMetadataCsum = 0x400;

struct Super {
  uint32_t inodes = 0;
  uint64_t blocks = 0;
  uint32_t firstDataBlock = 0;
  uint32_t blockSize = 0;
  uint32_t blocksPerGroup = 0;
  uint32_t inodesPerGroup = 0;
  uint32_t firstInode = 11;
  uint32_t inodeSize = 128;
  uint32_t compat = 0, incompat = 0, roCompat = 0;
  uint8_t uuid[16] = {};
  std::string label;
  uint32_t reservedGdt = 0;
  uint32_t journalInode = 0;
  uint32_t descSize = 32;
  uint32_t firstMetaBg = 0;
  uint32_t csumSeed = 0;  // the seed of the metadata checksums
  bool csumBad = false;   // metadata_csum is on and the superblock's own checksum fails
  int64_t lastMount = 0, lastWrite = 0;

  uint64_t groups() const { return (blocks - firstDataBlock + blocksPerGroup - 1) / blocksPerGroup; }
  bool has64() const { return incompat & kIncompat64Bit; }
  bool metadataCsum() const { return roCompat & kRoCompatMetadataCsum; }
  // ext4 when any feature ext3 lacks is on, ext3 with a journal, else ext2.
  vol::FsKind kind() const;
  // Whether group g holds a backup superblock (and descriptor table).
  bool hasSuper(uint64_t g) const;
};

// Decodes a superblock copy (kSuperSize bytes). "not an ext superblock" for a
// wrong magic; a damaged one for geometry that does not hold.
base::Result<Super> ParseSuper(base::ByteSpan b);

// The probe for vol's registry: the superblock's signature at byte 1024 of
// boot (when the span holds it), or with dev read from the device. A
// superblock whose geometry is damaged still names its kind (size 0), so
// the reader can turn to a backup; the backups are not searched here.
vol::Probed Probe(base::ByteSpan boot, vol::ReaderAt* dev, int64_t size);

// Reads the superblock the reader should use: the primary, else the first
// backup that decodes (from tells which byte offset it came from).
struct SuperAt {
  Super sb;
  int64_t from = kSuperOffset;
};
base::Result<SuperAt> ReadSuper(vol::ReaderAt& dev);

}  // namespace extfs
