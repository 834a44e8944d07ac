/*
 * Decodes the ext superblock and chooses which copy of it to trust. ParseSuper turns 1024 raw
 * bytes into a Super. It rejects a wrong magic as not-a-format and impossible geometry as damage,
 * and records a failed self-checksum in csumBad without rejecting. ReadSuper tries the primary at
 * byte 1024, then the group-1 backup for each block size, and falls back to a primary whose sole
 * fault is its checksum only after that. Probe uses the same parser, but still names the kind from
 * the feature words when the geometry fails.
 */
#include "extfs/super.h"

#include <algorithm>
#include <optional>

#include "base/format.h"
#include "extfs/crc32c.h"

namespace extfs {

namespace {

constexpr uint16_t kMagic = 0xEF53;

bool powerOfTwo(uint64_t x) { return x != 0 && (x & (x - 1)) == 0; }

// Multiplies up from base itself, so g = 1 is false and g = base is true; for g = 9 and base 3 the
// steps are 3, 9 (true), and for g = 10 they end at 27 (false).
bool isPowerOf(uint64_t g, uint64_t base) {
  uint64_t p = base;
  while (p < g) p *= base;
  return p == g;
}

}  // namespace

vol::FsKind Super::kind() const {
  // Any one of these incompatible or read-only features makes the volume ext4, whatever the
  // journal bit says.
  const uint32_t ext4In = kIncompatExtents | kIncompat64Bit | kIncompatFlexBg | kIncompatInlineData | 0x400 /*ea_inode*/;
  const uint32_t ext4Ro = kRoCompatHugeFile | kRoCompatGdtCsum | kRoCompatDirNlink | kRoCompatExtraIsize |
                          kRoCompatMetadataCsum | kRoCompatBigalloc;
  if ((incompat & ext4In) || (roCompat & ext4Ro)) return vol::FsKind::Ext4;
  if (compat & kCompatHasJournal) return vol::FsKind::Ext3;
  return vol::FsKind::Ext2;
}

bool Super::hasSuper(uint64_t g) const {
  // Groups 0 and 1 always carry a copy, and without sparse_super every group does; otherwise group
  // 25 qualifies as a power of 5 and group 12 does not.
  if (g <= 1 || !(roCompat & kRoCompatSparseSuper)) return true;
  return isPowerOf(g, 3) || isPowerOf(g, 5) || isPowerOf(g, 7);
}

base::Result<Super> ParseSuper(base::ByteSpan b) {
  if (b.size() < kSuperSize || base::U16le(b, 0x38) != kMagic)
    return base::Error("not an ext superblock", base::ErrKind::NotFormat);
  Super s;
  s.inodes = base::U32le(b, 0x00);
  s.firstDataBlock = base::U32le(b, 0x14);
  uint32_t logBlock = base::U32le(b, 0x18);
  s.blocksPerGroup = base::U32le(b, 0x20);
  s.inodesPerGroup = base::U32le(b, 0x28);
  s.lastMount = base::U32le(b, 0x2C);
  s.lastWrite = base::U32le(b, 0x30);
  uint32_t rev = base::U32le(b, 0x4C);
  s.compat = base::U32le(b, 0x5C);
  s.incompat = base::U32le(b, 0x60);
  s.roCompat = base::U32le(b, 0x64);
  if (logBlock > 6) return base::Error(base::Sprintf("the block size exponent %d is not valid", logBlock), base::ErrKind::Damaged);
  s.blockSize = 1024u << logBlock;
  if (rev >= 1) {
    s.firstInode = base::U32le(b, 0x54);
    s.inodeSize = base::U16le(b, 0x58);
  }
  // A power of two no larger than the block size divides it, so an inode slot never crosses a
  // block boundary.
  if (s.inodeSize < 128 || s.inodeSize > s.blockSize || !powerOfTwo(s.inodeSize))
    return base::Error(base::Sprintf("the inode size %d is not valid", s.inodeSize), base::ErrKind::Damaged);
  if (s.blocksPerGroup == 0 || s.blocksPerGroup > 8 * s.blockSize)
    return base::Error(base::Sprintf("%d blocks per group is not valid", s.blocksPerGroup), base::ErrKind::Damaged);
  if (s.inodesPerGroup == 0 || s.inodesPerGroup > 8 * s.blockSize)
    return base::Error(base::Sprintf("%d inodes per group is not valid", s.inodesPerGroup), base::ErrKind::Damaged);
  // A first data block of 0 is always accepted; 1 is accepted only with 1024-byte blocks.
  if (s.firstDataBlock != (s.blockSize == 1024 ? 1u : 0u) && s.firstDataBlock != 0)
    return base::Error(base::Sprintf("the first data block %d is not valid", s.firstDataBlock), base::ErrKind::Damaged);
  s.blocks = base::U32le(b, 0x04);
  if (s.incompat & kIncompat64Bit) s.blocks |= uint64_t(base::U32le(b, 0x150)) << 32;
  // The upper bound keeps blocks times blockSize under 2^62 bytes, so byte offsets built from
  // block numbers fit in int64_t.
  if (s.blocks <= s.firstDataBlock || s.blocks > (uint64_t(1) << 62) / s.blockSize)
    return base::Error(base::Sprintf("%d blocks is not valid", s.blocks), base::ErrKind::Damaged);
  // The inode count must cover every group but one: with 8192 inodes per group and 16384 inodes,
  // at most 3 groups pass.
  if (s.firstInode < 3 || s.firstInode > s.inodes || s.inodes / s.inodesPerGroup + 1 < s.groups())
    return base::Error("the inode counts do not hold", base::ErrKind::Damaged);
  std::copy_n(b.begin() + 0x68, 16, s.uuid);
  std::string label(reinterpret_cast<const char*>(b.data()) + 0x78, 16);
  s.label = label.substr(0, label.find('\0'));
  s.reservedGdt = base::U16le(b, 0xCE);
  s.journalInode = base::U32le(b, 0xE0);
  if (s.incompat & kIncompat64Bit) {
    s.descSize = base::U16le(b, 0xFE);
    if (s.descSize < 64 || s.descSize > 1024 || !powerOfTwo(s.descSize))
      return base::Error(base::Sprintf("the group descriptor size %d is not valid", s.descSize), base::ErrKind::Damaged);
  }
  s.firstMetaBg = base::U32le(b, 0x104);
  if (s.metadataCsum()) {
    // Without csum_seed the seed is the CRC-32C of the UUID at 0x68. A failed superblock checksum
    // is only recorded here, and the caller decides what to prefer.
    s.csumSeed = (s.incompat & kIncompatCsumSeed) ? base::U32le(b, 0x270) : Crc32c(~0u, base::Sub(b, 0x68, 16));
    s.csumBad = Crc32c(~0u, base::Sub(b, 0, 0x3FC)) != base::U32le(b, 0x3FC);
  }
  return s;
}

namespace {

vol::Probed probed(const Super& s, int64_t from) {
  return {s.kind(), int64_t(s.blocks) * s.blockSize, from};
}

// The byte offsets of the group-1 backup for each block size.
constexpr int64_t kBackups[] = {8193 * 1024, 32768 * 2048, int64_t(32768) * 4096, int64_t(65536) * 8192};

}  // namespace

base::Result<SuperAt> ReadSuper(vol::ReaderAt& dev) {
  std::vector<uint8_t> b(kSuperSize);
  base::Error first;
  std::optional<Super> damaged;  // a primary whose only fault is its checksum
  if (base::Error e = vol::ReadFull(dev, b, kSuperOffset)) {
    first = base::Error::Wrap("the superblock could not be read", e);
  } else {
    auto s = ParseSuper(b);
    // A primary that parses with a good checksum is used at once; one whose checksum fails is held
    // back until every backup has been tried.
    if (s && !s->csumBad) return SuperAt{*s, kSuperOffset};
    if (s) damaged = *s;
    else first = s.error();
  }
  for (int64_t at : kBackups) {
    if (vol::ReadFull(dev, b, at)) continue;
    auto s = ParseSuper(b);
    // A backup sits at the start of its group: its block size must say so.
    if (s && !s->csumBad && at == int64_t(s->blocksPerGroup + s->firstDataBlock) * s->blockSize) return SuperAt{*s, at};
  }
  // A checksum is a hint of damage, not a reason to read nothing.
  if (damaged) return SuperAt{*damaged, kSuperOffset};
  // Reached only when the primary could not be read or parsed and no backup matched; first holds
  // that primary's error.
  return first;
}

vol::Probed Probe(base::ByteSpan boot, vol::ReaderAt* dev, int64_t) {
  // The signature names the file system even when the geometry is damaged:
  // the reader then turns to a backup.
  std::vector<uint8_t> read;
  base::ByteSpan sb = base::Sub(boot, kSuperOffset, kSuperSize);
  if (dev) {
    read.resize(kSuperSize);
    if (vol::ReadFull(*dev, read, kSuperOffset)) return {};
    sb = read;
  }
  if (sb.size() < kSuperSize || base::U16le(sb, 0x38) != kMagic) return {};
  if (auto s = ParseSuper(sb)) return probed(*s, 0);
  // Only the three feature words are filled in, which is all kind() reads; the size of 0 reports
  // geometry that could not be trusted.
  Super named;
  named.compat = base::U32le(sb, 0x5C);
  named.incompat = base::U32le(sb, 0x60);
  named.roCompat = base::U32le(sb, 0x64);
  return {named.kind(), 0, 0};
}

}  // namespace extfs
