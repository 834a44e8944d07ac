#include "extfs/dir.h"

#include <gtest/gtest.h>

#include "bytes.h"

namespace extfs_test {
namespace {

using extfs::DirEntry;
using extfs::ParseDirBlock;

std::vector<std::string> names(const std::vector<DirEntry>& es, bool live) {
  std::vector<std::string> out;
  for (const DirEntry& e : es)
    if (e.live == live) out.push_back(e.name);
  return out;
}

// A 1 KiB block: ".", "..", "keep.txt" whose record swallowed two removed
// entries (one of which had swallowed the other first), and a checksum tail.
std::vector<uint8_t> blockWithSlack() {
  std::vector<uint8_t> b(1024, 0);
  size_t off = DirRec(b, 0, 12, 12, ".", 2);
  off = DirRec(b, off, 2, 12, "..", 2);
  size_t keep = off;
  DirRec(b, keep, 13, 16, "keep.txt");
  // "gone.bin" was merged into "keep.txt"; "old.doc" into "gone.bin" before.
  DirRec(b, keep + 16, 14, 1024 - 12 - (keep + 16), "gone.bin");
  DirRec(b, keep + 32, 15, 20, "old.doc");
  Le16(b, keep + 4, uint16_t(1024 - 12 - keep));
  DirRec(b, 1012, 0, 12, "", 0xDE);
  return b;
}

TEST(DirBlock, ReadsLiveEntriesAndTheOldOnesInTheirSlack) {
  std::vector<DirEntry> es;
  ASSERT_TRUE(ParseDirBlock(blockWithSlack(), true, 100, es));
  EXPECT_EQ(names(es, true), (std::vector<std::string>{".", "..", "keep.txt"}));
  EXPECT_EQ(names(es, false), (std::vector<std::string>{"gone.bin", "old.doc"}));
  EXPECT_EQ(es.back().inode, 15u);
}

TEST(DirBlock, RefusesRecordsThatDoNotChain) {
  struct Case {
    const char* what;
    size_t off;  // the field of the "keep.txt" record to break
    uint32_t value;
    bool wide;
  };
  const Case cases[] = {
      {"record length 0", 4, 0, false},
      {"record length past the block", 4, 2000, false},
      {"record length not a multiple of 4", 4, 990, false},
      {"name longer than its record", 6, 250, false},
      {"inode past the volume's count", 0, 101, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = blockWithSlack();
    if (c.wide)
      Le32(b, 24 + c.off, c.value);
    else if (c.off == 6)
      b[24 + 6] = uint8_t(c.value);
    else
      Le16(b, 24 + c.off, c.value);
    std::vector<DirEntry> es;
    EXPECT_FALSE(ParseDirBlock(b, true, 100, es));
  }
  std::vector<DirEntry> es;
  EXPECT_FALSE(ParseDirBlock(std::vector<uint8_t>(1024, 0), true, 100, es)) << "a block of zeros";
}

TEST(DirBlock, InlineAreaWithoutFileTypes) {
  // No "filetype" feature: the name length is 16 bits wide.
  std::vector<uint8_t> b(56, 0);
  DirRec(b, 0, 20, 56, "a.txt", 0);
  std::vector<DirEntry> es;
  ASSERT_TRUE(ParseDirBlock(b, false, 100, es));
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(es[0].name, "a.txt");
  EXPECT_EQ(es[0].inode, 20u);
}

}  // namespace
}  // namespace extfs_test
