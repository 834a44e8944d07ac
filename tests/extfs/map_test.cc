/*
 * Tests how extfs maps an inode's logical blocks to volume blocks. Extent trees and classic block
 * maps are built in memory, and their tree or indirect blocks are served through a fetch callback
 * backed by a std::map. The tests check the runs MapExtents and MapBlocks return, how ExtentsOf
 * turns runs into byte extents, and that damaged or looping trees make MapExtents return false.
 * The small writers put little-endian extent headers, leaf entries and index entries at chosen
 * offsets.
 */
#include "extfs/map.h"

#include <gtest/gtest.h>

#include <map>

#include "bytes.h"

namespace extfs_test {
namespace {



constexpr uint32_t kBs = 1024;

// Writes the 12-byte extent header: magic 0xF30A, entries in use, capacity and depth, where depth
// 0 means the entries that follow are leaves.
void extentHeader(std::vector<uint8_t>& b, size_t off, uint16_t entries, uint16_t max, uint16_t depth) {
  Le16(b, off, 0xF30A);
  Le16(b, off + 2, entries);
  Le16(b, off + 4, max);
  Le16(b, off + 6, depth);
}
// Leaf entry: logical block, length, then the start split into high 16 and low 32 bits; a length
// above 32768 marks an unwritten run of length minus 32768.
void leaf(std::vector<uint8_t>& b, size_t off, uint32_t logical, uint16_t len, uint64_t start) {
  Le32(b, off, logical);
  Le16(b, off + 4, len);
  Le16(b, off + 6, uint16_t(start >> 32));
  Le32(b, off + 8, uint32_t(start));
}
// Index entry: logical block, then the child block split into low 32 and high 16 bits.
void index(std::vector<uint8_t>& b, size_t off, uint32_t logical, uint64_t child) {
  Le32(b, off, logical);
  Le32(b, off + 4, uint32_t(child));
  Le16(b, off + 8, uint16_t(child >> 32));
}

struct Blocks {
  std::map<uint64_t, std::vector<uint8_t>> m;
  extfs::BlockFetch fetch() {
    // Returns the stored bytes only when the block exists and the accept check passes; otherwise
    // it returns an empty vector.
    return [this](uint64_t b, const std::function<bool(base::ByteSpan)>& accept) {
      auto it = m.find(b);
      if (it == m.end() || !accept(it->second)) return std::vector<uint8_t>{};
      return it->second;
    };
  }
};

extfs::Inode extentInode(const std::vector<uint8_t>& root, uint64_t size) {
  extfs::Inode in;
  in.flags = extfs::kFlagExtents;
  in.size = size;
  // Only the first 60 bytes of root are copied, the size of the inode's block array, so root must
  // hold at least 60 bytes.
  std::copy(root.begin(), root.begin() + 60, in.block.begin());
  return in;
}

TEST(Extents, TreeOfDepthOneWithAHoleAndAnUnwrittenRun) {
  Blocks blocks;
  std::vector<uint8_t> leafBlock(kBs, 0);
  extentHeader(leafBlock, 0, 3, 84, 0);
  leaf(leafBlock, 12, 0, 2, 500);
  leaf(leafBlock, 24, 2, 1, 502);               // continues the first run
  leaf(leafBlock, 36, 5, 32768 + 2, 900);       // unwritten
  blocks.m[77] = leafBlock;
  std::vector<uint8_t> root(60, 0);
  extentHeader(root, 0, 1, 4, 1);
  index(root, 12, 0, 77);
  std::vector<extfs::Run> runs;
  ASSERT_TRUE(extfs::MapExtents(extentInode(root, 7 * kBs - 10), {1000, 7}, blocks.fetch(), runs));
  // Leaves (0,2,500) and (2,1,502) are contiguous, so they merge into one run of 3 blocks. Logical
  // 5 with length 32770 becomes an unwritten run of 2 blocks at 900.
  EXPECT_EQ(runs, (std::vector<extfs::Run>{{0, 500, 3, false}, {5, 900, 2, true}}));
  auto ext = extfs::ExtentsOf(runs, kBs, 7 * kBs - 10);
  // Size 7*1024-10 = 7158 bytes. Blocks 0..2 are data at byte 500*1024. The hole at 3..4 and the
  // unwritten blocks 5..6 join one extent at -1 of 4*1024-10 bytes, cut at the file's end.
  EXPECT_EQ(ext, (std::vector<found::Extent>{{500 * kBs, 3 * kBs}, {-1, 4 * kBs - 10}}));
}

TEST(Extents, DamagedTreesEndWithAnError) {
  struct Case {
    const char* what;
    uint16_t rootDepth;
    uint64_t child;
    uint64_t leafStart;
    uint16_t leafDepth;
  };
  // Going by the case names, 1000 in {1000, n} bounds the volume. Child 5000 lies past it, and a
  // leaf at 999 of 4 blocks runs to 1002.
  const Case cases[] = {
      {"index past the volume", 1, 5000, 500, 0},
      {"leaf past the volume", 1, 77, 999, 0},
      {"child as deep as its parent", 1, 77, 500, 1},
      {"depth past the limit", 9, 77, 500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blocks blocks;
    std::vector<uint8_t> leafBlock(kBs, 0);
    extentHeader(leafBlock, 0, 1, 84, c.leafDepth);
    leaf(leafBlock, 12, 0, 4, c.leafStart);
    blocks.m[77] = leafBlock;
    std::vector<uint8_t> root(60, 0);
    extentHeader(root, 0, 1, 4, c.rootDepth);
    index(root, 12, 0, c.child);
    std::vector<extfs::Run> runs;
    EXPECT_FALSE(extfs::MapExtents(extentInode(root, 4 * kBs), {1000, 4}, blocks.fetch(), runs));
  }
  // A tree block that points back at itself is read once.
  Blocks loop;
  std::vector<uint8_t> node(kBs, 0);
  // Block 77 sits at depth 1 but indexes itself, so following it would never reach a leaf.
  extentHeader(node, 0, 1, 84, 1);
  index(node, 12, 0, 77);
  loop.m[77] = node;
  std::vector<uint8_t> root(60, 0);
  extentHeader(root, 0, 1, 4, 2);
  index(root, 12, 0, 77);
  std::vector<extfs::Run> runs;
  EXPECT_FALSE(extfs::MapExtents(extentInode(root, kBs), {1000, 1}, loop.fetch(), runs));
}

TEST(BlockMap, DirectIndirectAndDoubleIndirect) {
  // A 1 KiB block holds 256 four-byte block numbers.
  const uint32_t per = kBs / 4;
  Blocks blocks;
  std::vector<uint8_t> ind(kBs, 0), dind(kBs, 0), dleaf(kBs, 0);
  for (uint32_t i = 0; i < per; i++) Le32(ind, i * 4, 2000 + i);
  Le32(dind, 0, 30);
  Le32(dleaf, 0, 4000);
  Le32(dleaf, 4, 4001);
  blocks.m[20] = ind;
  blocks.m[21] = dind;
  blocks.m[30] = dleaf;
  extfs::Inode in;
  in.size = uint64_t(12 + per + 2) * kBs;
  std::vector<uint8_t> raw(60, 0);
  for (uint32_t i = 0; i < 12; i++) Le32(raw, i * 4, 1000 + i);
  // Slot 12 (byte 48) names the single indirect block and slot 13 (byte 52) the double indirect
  // one.
  Le32(raw, 48, 20);
  Le32(raw, 52, 21);
  std::copy(raw.begin(), raw.end(), in.block.begin());
  std::vector<extfs::Run> runs;
  ASSERT_TRUE(extfs::MapBlocks(in, kBs, {10000, 12 + per + 2}, blocks.fetch(), runs));
  // 12 direct blocks at 1000.., 256 from block 20 at 2000.., then 2 through 21→30 at 4000, for 270
  // blocks, matching the inode size.
  EXPECT_EQ(runs, (std::vector<extfs::Run>{{0, 1000, 12, false}, {12, 2000, per, false}, {12 + per, 4000, 2, false}}));
}

}  // namespace
}  // namespace extfs_test
