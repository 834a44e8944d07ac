#include "extfs/journal.h"

#include <gtest/gtest.h>

#include "bytes.h"
#include "extfs/crc32c.h"

namespace extfs_test {
namespace {

using extfs::Journal;
using extfs::JournalSuper;
using extfs::ParseTags;

constexpr uint32_t kBs = 1024;
constexpr uint32_t k64 = 0x2, kV2 = 0x8, kV3 = 0x10;

void header(std::vector<uint8_t>& b, size_t off, uint32_t type, uint32_t seq) {
  Be32(b, off, extfs::kJournalMagic);
  Be32(b, off + 4, type);
  Be32(b, off + 8, seq);
}

// Writes one tag of the journal's form at off; returns the offset after it.
size_t tag(std::vector<uint8_t>& b, size_t off, const JournalSuper& js, uint64_t block, uint32_t flags,
           uint32_t csum = 0) {
  Be32(b, off, uint32_t(block));
  if (js.csumV3()) {
    Be32(b, off + 4, flags);
    Be32(b, off + 8, uint32_t(block >> 32));
    Be32(b, off + 12, csum);
  } else {
    Be16(b, off + 4, csum);
    Be16(b, off + 6, flags);
    if (js.is64()) Be32(b, off + 8, uint32_t(block >> 32));
  }
  off += js.tagBytes();
  return (flags & 2) ? off : off + 16;
}

TEST(JournalTags, EveryForm) {
  struct Case {
    const char* what;
    uint32_t incompat;
    size_t bytes;
  };
  const Case cases[] = {
      {"32-bit", 0, 8},           {"64-bit", k64, 12},          {"checksum v2", kV2, 10},
      {"checksum v2, 64-bit", kV2 | k64, 14}, {"checksum v3", kV3, 16}, {"checksum v3, 64-bit", kV3 | k64, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalSuper js;
    js.incompat = c.incompat;
    EXPECT_EQ(js.tagBytes(), c.bytes);
    std::vector<uint8_t> b(kBs, 0);
    header(b, 0, extfs::kDescriptor, 7);
    uint64_t high = js.is64() ? uint64_t(3) << 32 : 0;
    // The first tag carries its UUID; the second shares it and is escaped;
    // the third is the last; a fourth after it is not read.
    size_t off = tag(b, 12, js, high | 100, 0);
    off = tag(b, off, js, high | 101, 2 | 1);
    off = tag(b, off, js, 102, 2 | 8);
    tag(b, off, js, 103, 2);
    auto tags = ParseTags(b, js);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].block, high | 100);
    EXPECT_EQ(tags[1].block, high | 101);
    EXPECT_TRUE(tags[1].escaped());
    EXPECT_EQ(tags[2].block, 102u);
  }
}

// A journal in memory: the volume is the journal (runs map journal block i
// to volume block i). Block 0 superblock, 1..: the log.
struct MiniJournal {
  JournalSuper js;
  std::vector<uint8_t> img;
  uint32_t blocks;
  explicit MiniJournal(uint32_t incompat, uint32_t n = 16) : img(size_t(n) * kBs, 0), blocks(n) {
    js.incompat = incompat;
    header(img, 0, extfs::kSuperV2, 0);
    Be32(img, 0x0C, kBs);
    Be32(img, 0x10, n);
    Be32(img, 0x14, 1);
    Be32(img, 0x18, 5);
    Be32(img, 0x28, incompat);
    for (int i = 0; i < 16; i++) img[0x30 + size_t(i)] = uint8_t(i + 1);
    std::copy(img.begin() + 0x30, img.begin() + 0x40, js.uuid);
  }
  std::vector<uint8_t> blk(uint32_t i) const { return {img.begin() + long(i) * kBs, img.begin() + long(i + 1) * kBs}; }
  void put(uint32_t i, const std::vector<uint8_t>& b) { std::copy(b.begin(), b.end(), img.begin() + long(i) * kBs); }
  uint32_t csum(uint32_t seq, const std::vector<uint8_t>& data) const {
    uint8_t s[4] = {uint8_t(seq >> 24), uint8_t(seq >> 16), uint8_t(seq >> 8), uint8_t(seq)};
    return extfs::Crc32c(extfs::Crc32c(extfs::Crc32c(~0u, js.uuid), s), data);
  }
  // A transaction at pos copying the given volume blocks (their data: the
  // block number in every byte; block 0xC0 starts with the journal magic).
  uint32_t wrap(uint32_t p) const { return 1 + (p - 1) % (blocks - 1); }
  uint32_t transaction(uint32_t pos, uint32_t seq, const std::vector<uint64_t>& copies, bool commit = true) {
    const std::vector<uint64_t>& blocks = copies;
    std::vector<uint8_t> d(kBs, 0);
    header(d, 0, extfs::kDescriptor, seq);
    size_t off = 12;
    for (size_t i = 0; i < blocks.size(); i++) {
      std::vector<uint8_t> data(kBs, uint8_t(blocks[i]));
      uint32_t flags = (i ? 2 : 0) | (i + 1 == blocks.size() ? 8 : 0);
      if (blocks[i] == 0xC0) {
        header(data, 0, 1, 0);  // looks like a journal block: stored escaped
        std::fill(data.begin(), data.begin() + 4, 0);
        flags |= 1;
      }
      off = tag(d, off, js, blocks[i], flags, csum(seq, data));
      put(wrap(pos + 1 + uint32_t(i)), data);
    }
    put(pos, d);
    uint32_t end = wrap(pos + 1 + uint32_t(blocks.size()));
    if (commit) {
      std::vector<uint8_t> c(kBs, 0);
      header(c, 0, extfs::kCommit, seq);
      Be32(c, 0x34, 1700000000);
      put(end, c);
    }
    return wrap(end + 1);
  }
  base::Result<Journal> load(vol::MemDevice& dev) const {
    return Journal::Load(dev, {{0, 0, img.size() / kBs, false}}, kBs, base::Context{});
  }
};

TEST(Journal, KeepsCommittedCopiesAndUnescapesThem) {
  for (uint32_t incompat : {k64, kV2 | k64, kV3 | k64, kV3}) {
    SCOPED_TRACE(incompat);
    MiniJournal mj(incompat);
    uint32_t at = mj.transaction(1, 5, {40, 0xC0});
    at = mj.transaction(at, 6, {40});
    mj.transaction(at, 7, {41}, false);  // never committed
    vol::MemDevice dev(mj.img);
    auto j = mj.load(dev);
    ASSERT_TRUE(j) << j.error().text();
    ASSERT_NE(j->copies(40), nullptr);
    ASSERT_EQ(j->copies(40)->size(), 2u);
    EXPECT_EQ((*j->copies(40))[0].seq, 5u);
    EXPECT_EQ((*j->copies(40))[1].seq, 6u);
    EXPECT_EQ(j->copies(41), nullptr);
    auto esc = j->read((*j->copies(0xC0))[0]);
    ASSERT_EQ(esc.size(), kBs);
    EXPECT_EQ(base::U32be(esc, 0), extfs::kJournalMagic);
    EXPECT_EQ(j->oldestCommit(), 1700000000);
  }
}

TEST(Journal, DropsCopiesThatALaterRoundOverwrote) {
  MiniJournal mj(kV3);
  // An older transaction that ran round the ring's end (14, 15, 1, 2, 3),
  // and a newer round from the start that overwrote its tail.
  mj.transaction(14, 3, {50, 51, 52});
  mj.transaction(1, 4, {64});
  // And a copy whose bytes no longer match their checksum.
  mj.transaction(5, 8, {70});
  std::vector<uint8_t> bad = mj.blk(6);
  bad[100] ^= 1;
  mj.put(6, bad);
  vol::MemDevice dev(mj.img);
  auto j = mj.load(dev);
  ASSERT_TRUE(j) << j.error().text();
  EXPECT_EQ(j->copies(50), nullptr);
  EXPECT_EQ(j->copies(52), nullptr);
  ASSERT_NE(j->copies(64), nullptr);
  ASSERT_NE(j->copies(70), nullptr);
  EXPECT_TRUE(j->read((*j->copies(70))[0]).empty());
  EXPECT_EQ(j->read((*j->copies(64))[0]), std::vector<uint8_t>(kBs, 64));
}

TEST(Journal, RefusesABadSuperblock) {
  MiniJournal mj(0);
  Be32(mj.img, 0x14, 40);  // first log block past the journal's end
  vol::MemDevice dev(mj.img);
  EXPECT_FALSE(mj.load(dev));
  MiniJournal other(0);
  Be32(other.img, 0x0C, 4096);  // not the volume's block size
  vol::MemDevice dev2(other.img);
  EXPECT_FALSE(other.load(dev2));
}

}  // namespace
}  // namespace extfs_test
