/*
 * Tests superblock parsing for ext volumes. goodSuper builds a minimal valid 1024-byte superblock,
 * and each case changes one or two fields. The cases check the kind read from the feature flags,
 * the rejection of geometry that cannot hold, the fallback of ReadSuper and Probe to a backup
 * superblock, the handling of a bad checksum, and the CRC32C the checksums use.
 */
#include "extfs/super.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bytes.h"
#include "extfs/crc32c.h"

namespace extfs_test {
namespace {

// A superblock of a 4 KiB-block volume of 2 groups.
std::vector<uint8_t> goodSuper() {
  std::vector<uint8_t> b(1024, 0);
  Le32(b, 0x00, 16384);   // inodes
  Le32(b, 0x04, 65536);   // blocks
  // The log of the block size: 1024 << 2 = 4096.
  Le32(b, 0x18, 2);       // 4 KiB
  // 65536 blocks at 32768 per group gives 2 groups; 16384 inodes is exactly 2 × 8192.
  Le32(b, 0x20, 32768);   // blocks per group
  Le32(b, 0x28, 8192);    // inodes per group
  Le16(b, 0x38, 0xEF53);
  Le32(b, 0x4C, 1);
  Le32(b, 0x54, 11);
  Le16(b, 0x58, 256);
  return b;
}

TEST(Super, KindFromFeatures) {
  struct Case {
    uint32_t compat, incompat, ro;
    vol::FsKind kind;
  };
  // A journal (compat 0x4) turns ext2 into ext3. Extents (incompat 0x40) or metadata checksums (ro
  // 0x400) make ext4.
  const Case cases[] = {
      {0, 0x2, 0x1, vol::FsKind::Ext2},
      {0x4, 0x2, 0x1, vol::FsKind::Ext3},
      {0x4, 0x2 | 0x40, 0x1, vol::FsKind::Ext4},
      {0x4, 0x2, 0x1 | 0x400, vol::FsKind::Ext4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = goodSuper();
    Le32(b, 0x5C, c.compat);
    Le32(b, 0x60, c.incompat);
    Le32(b, 0x64, c.ro);
    auto s = extfs::ParseSuper(b);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind(), c.kind);
  }
}

TEST(Super, RefusesGeometryThatDoesNotHold) {
  struct Case {
    const char* what;
    size_t off;
    uint32_t value;
    bool wide;
  };
  // 32769 exceeds the 32768 bits of one 4 KiB bitmap block. 100 inodes is fewer than the 2 groups
  // × 8192 the geometry needs.
  const Case cases[] = {
      {"bad magic", 0x38, 0x1234, false},     {"block size exponent 7", 0x18, 7, true},
      {"0 blocks per group", 0x20, 0, true},   {"blocks per group past the bitmap", 0x20, 32769, true},
      {"0 inodes per group", 0x28, 0, true},   {"inode size 100", 0x58, 100, false},
      {"inode size past the block", 0x58, 8192, false}, {"too few inodes for the groups", 0x00, 100, true},
      {"no blocks", 0x04, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = goodSuper();
    if (c.wide)
      Le32(b, c.off, c.value);
    else
      Le16(b, c.off, c.value);
    EXPECT_FALSE(extfs::ParseSuper(b));
  }
  // A span of 512 bytes is shorter than the 1024-byte superblock.
  EXPECT_FALSE(extfs::ParseSuper(base::Sub(goodSuper(), 0, 512))) << "a short span";
}

// The superblock of a 1 KiB-block volume of 2 groups; damaged: 0 blocks
// per group.
std::vector<uint8_t> oneKiB(bool damaged) {
  std::vector<uint8_t> sb = goodSuper();
  // Exponent 0 gives 1 KiB blocks. The first data block is 1, and 16385 blocks at 8192 per group
  // make 2 groups.
  Le32(sb, 0x18, 0);
  Le32(sb, 0x14, 1);
  Le32(sb, 0x04, 16385);
  Le32(sb, 0x20, damaged ? 0 : 8192);
  Le32(sb, 0x28, 2048);
  Le32(sb, 0x00, 4096);
  Le16(sb, 0x58, 128);
  return sb;
}

TEST(Super, BackupWhenThePrimaryIsDamaged) {
  // 1 KiB blocks: the backup of group 1 is at block 8193.
  std::vector<uint8_t> sb = oneKiB(false);
  std::vector<uint8_t> img(size_t(16385) * 1024, 0);
  // The backup for group 1 lies at first data block 1 + 8192 = block 8193, byte 8193*1024.
  std::copy(sb.begin(), sb.end(), img.begin() + 8193 * 1024);
  vol::MemDevice dev(img);
  auto got = extfs::ReadSuper(dev);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->from, 8193 * 1024);
  // Probe gets an empty sector and finds no primary at byte 1024, so it names nothing even though
  // ReadSuper found the backup.
  EXPECT_EQ(extfs::Probe({}, &dev, int64_t(img.size())).kind, vol::FsKind::None) << "no signature at 1024";
  // A primary of damaged geometry names its kind, and the reader takes the backup.
  std::vector<uint8_t> broken = oneKiB(true);
  std::copy(broken.begin(), broken.end(), img.begin() + 1024);
  vol::MemDevice dev1(img);
  EXPECT_EQ(extfs::Probe({}, &dev1, int64_t(img.size())).kind, vol::FsKind::Ext2);
  auto fromBackup = extfs::ReadSuper(dev1);
  ASSERT_TRUE(fromBackup);
  EXPECT_EQ(fromBackup->from, 8193 * 1024);
  // A primary whose only fault is its checksum is kept when no backup holds.
  std::vector<uint8_t> lone(64 * 1024, 0);
  std::vector<uint8_t> p = goodSuper();
  // 64 blocks at 32768 per group is one group, so no backup exists. Ro 0x400 asks for a checksum,
  // and XOR 1 makes the stored one wrong.
  Le32(p, 0x04, 64);
  Le32(p, 0x64, 0x400);
  Le32(p, 0x3FC, extfs::Crc32c(~0u, base::Sub(p, 0, 0x3FC)) ^ 1);
  std::copy(p.begin(), p.end(), lone.begin() + 1024);
  vol::MemDevice dev2(lone);
  auto kept = extfs::ReadSuper(dev2);
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_TRUE(kept->sb.csumBad);
}

}  // namespace
}  // namespace extfs_test

namespace extfs_test {
namespace {

TEST(Crc32c, KnownValueAndChaining) {
  const std::string s = "123456789";
  base::ByteSpan b(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  // 0xE3069283 is the standard CRC-32C check value for "123456789". Crc32c takes and returns the
  // running value without the final inversion, so chaining over 5 bytes and then the rest equals
  // one pass.
  EXPECT_EQ(extfs::Crc32c(~0u, b) ^ ~0u, 0xE3069283u);
  EXPECT_EQ(extfs::Crc32c(extfs::Crc32c(~0u, b.first(5)), b.subspan(5)), extfs::Crc32c(~0u, b));
}

}  // namespace
}  // namespace extfs_test
