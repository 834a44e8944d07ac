// Partition tables and the search for lost partitions, on hand-built disks
// (tables that lie, chains that loop) and on disks that sfdisk and sgdisk
// partitioned.
#include "scan/partitions.h"

#include <gtest/gtest.h>

#include "fixtures/prepared.h"
#include "scan/fake_device.h"
#include "scan/partitions_grid.h"
#include "scan/probes.h"

namespace {

constexpr int64_t MiB = 1 << 20;

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  for (int i = 0; i < 2; i++) b[at + i] = uint8_t(v >> (8 * i));
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; i++) b[at + i] = uint8_t(v >> (8 * i));
}

struct Entry {
  uint8_t type;
  uint32_t first, count;
};

std::vector<uint8_t> mbr(std::vector<Entry> entries, size_t ss = 512) {
  std::vector<uint8_t> b(ss);
  for (size_t i = 0; i < entries.size(); i++) {
    b[446 + 16 * i + 4] = entries[i].type;
    put32(b, 446 + 16 * i + 8, entries[i].first);
    put32(b, 446 + 16 * i + 12, entries[i].count);
  }
  b[510] = 0x55, b[511] = 0xAA;
  return b;
}

// An NTFS boot sector that claims bytes (with the backup sector after it),
// recording a disk geometry of 63 sectors per track and the given heads.
std::vector<uint8_t> ntfsBoot(int64_t bytes, uint16_t bps = 512, uint16_t heads = 255) {
  std::vector<uint8_t> b(512);
  std::memcpy(b.data() + 3, "NTFS    ", 8);
  put16(b, 11, bps);
  put16(b, 24, 63);
  put16(b, 26, heads);
  put64(b, 40, uint64_t(bytes / bps - 1));
  b[510] = 0x55, b[511] = 0xAA;
  return b;
}

std::vector<uint8_t> gptHeader(uint64_t entriesLBA, uint32_t count, uint32_t size, size_t ss = 512) {
  std::vector<uint8_t> b(ss);
  std::memcpy(b.data(), "EFI PART", 8);
  put64(b, 72, entriesLBA);
  put32(b, 80, count);
  put32(b, 84, size);
  return b;
}

std::vector<uint8_t> gptEntries(std::vector<std::pair<uint64_t, uint64_t>> parts, size_t n = 128) {
  std::vector<uint8_t> b(n * 128);
  for (size_t i = 0; i < parts.size(); i++) {
    b[i * 128] = 0xAF;  // any non-zero type GUID
    put64(b, i * 128 + 32, parts[i].first);
    put64(b, i * 128 + 40, parts[i].second);
  }
  return b;
}

TEST(TableStarts, ReadsMBRAndStopsEBRChainsThatDoNotMoveForward) {
  // Extended partition at LBA 1000; EBR 1 lists a logical and points to EBR 2
  // at +500; EBR 2 lists one and points back to +500 (itself): the chain ends.
  scantest::SparseDevice d(64 * MiB);
  d.Put(0, mbr({{0x07, 2048, 100}, {0x0F, 1000, 900}, {0xEE, 0, 0}, {0x00, 5, 5}}));
  d.Put(1000 * 512, mbr({{0x07, 10, 90}, {0x05, 500, 400}}));
  d.Put(1500 * 512, mbr({{0x0B, 20, 30}, {0x05, 500, 400}}));
  scan::TableStarts got = scan::tableStarts(d);
  EXPECT_EQ(got, (scan::TableStarts{{2048 * 512, 100 * 512}, {1010 * 512, 90 * 512}, {1520 * 512, 30 * 512}}));
}

TEST(TableStarts, EBREntriesAreReadByTheirTypes) {
  // Extended partition at LBA 1000. Links are relative to it, partitions to
  // their EBR, whichever entry holds them.
  struct Case {
    const char* name;
    std::vector<Entry> ebr1;
    scan::TableStarts want;
  };
  const std::vector<Entry> ebr2 = {{0x0B, 20, 30}};  // at LBA 1500
  for (const Case& c : {
           Case{"partition then link", {{0x07, 10, 90}, {0x05, 500, 400}}, {{1010 * 512, 90 * 512}, {1520 * 512, 30 * 512}}},
           Case{"two partitions, link in entry 2",
                {{0x07, 10, 90}, {0x06, 100, 200}, {0x0F, 500, 400}},
                {{1010 * 512, 90 * 512}, {1100 * 512, 200 * 512}, {1520 * 512, 30 * 512}}},
           Case{"link first, type 85", {{0x85, 500, 400}, {0x07, 10, 90}}, {{1010 * 512, 90 * 512}, {1520 * 512, 30 * 512}}},
           Case{"no link: the chain ends", {{0x07, 10, 90}, {0x06, 100, 200}}, {{1010 * 512, 90 * 512}, {1100 * 512, 200 * 512}}},
           Case{"link past the disk", {{0x07, 10, 90}, {0x05, 0xFFFFFF00, 1}}, {{1010 * 512, 90 * 512}}},
       }) {
    SCOPED_TRACE(c.name);
    scantest::SparseDevice d(64 * MiB);
    d.Put(0, mbr({{0x05, 1000, 900}}));
    d.Put(1000 * 512, mbr(c.ebr1));
    d.Put(1500 * 512, mbr(ebr2));
    EXPECT_EQ(scan::tableStarts(d), c.want);
  }
}

TEST(TableStarts, EBRChainIsCappedEvenWhenItKeepsMovingForward) {
  scantest::SparseDevice d(512 * MiB);
  d.Put(0, mbr({{0x05, 1, 1000000}}));
  for (uint32_t i = 0; i < 400; i++)  // 400 EBRs, each pointing to the next
    d.Put(int64_t(1 + i * 2) * 512, mbr({{0x07, 1, 1}, {0x05, (i + 1) * 2, 2}}));
  EXPECT_EQ(scan::tableStarts(d).size(), 256u);
}

TEST(TableStarts, GPTCopiesThatLie) {
  struct Case {
    const char* name;
    uint32_t count, size;
    size_t want;
  };
  for (const Case& c : {Case{"plausible", 128, 128, 2}, Case{"no entries", 0, 128, 0},
                        Case{"absurd count", 100000, 128, 0}, Case{"entry too small", 128, 64, 0},
                        Case{"entry too large", 4, 2048, 0}}) {
    SCOPED_TRACE(c.name);
    scantest::SparseDevice d(64 * MiB);
    d.Put(0, mbr({{0xEE, 1, 0xFFFFFFFF}}));
    d.Put(512, gptHeader(2, c.count, c.size));
    // Two good entries; last below first; first LBA 0; an LBA that
    // overflows; the rest unused (zero type).
    d.Put(1024, gptEntries({{2048, 4095}, {4096, 8191}, {9000, 8000}, {0, 10}, {uint64_t(1) << 62, ~uint64_t(0)}}));
    EXPECT_EQ(scan::tableStarts(d).size(), c.want);
  }
}

TEST(TableStarts, BackupGPTServesWhenThePrimaryIsDamaged) {
  const int64_t size = 64 * MiB, last = size / 512 - 1;
  scantest::SparseDevice d(size);
  d.Put(0, mbr({{0xEE, 1, 0xFFFFFFFF}}));
  d.Put(512, std::vector<uint8_t>(512, 0xCC));  // damaged primary header
  d.Put(last * 512, gptHeader(uint64_t(last - 32), 128, 128));
  d.Put((last - 32) * 512, gptEntries({{2048, 10239}}));
  EXPECT_EQ(scan::tableStarts(d), (scan::TableStarts{{2048 * 512, 8192 * 512}}));
}

TEST(TableStarts, UnreadableOrUnsignedFirstSectorMeansNoTable) {
  scantest::SparseDevice none(8 * MiB);
  EXPECT_TRUE(scan::tableStarts(none).empty());
  auto tiny = std::make_shared<vol::MemDevice>(std::vector<uint8_t>(100));  // shorter than a sector
  EXPECT_TRUE(scan::tableStarts(*tiny).empty());
}

TEST(FsOf, BootSectorsAndTheSizesTheyClaim) {
  auto exfat = [](int shift, uint64_t len) {
    std::vector<uint8_t> b(512);
    std::memcpy(b.data() + 3, "EXFAT   ", 8);
    b[108] = uint8_t(shift);
    put64(b, 72, len);
    return b;
  };
  auto unsignedNtfs = ntfsBoot(MiB);
  unsignedNtfs[511] = 0;
  struct Case {
    const char* name;
    std::vector<uint8_t> boot;
    std::string fs;
    int64_t size;
  };
  std::vector<Case> cases = {
      {"ntfs", ntfsBoot(10 * MiB), "NTFS", 10 * MiB},
      {"ntfs 4096-byte sectors", ntfsBoot(10 * MiB, 4096), "NTFS", 10 * MiB},
      {"ntfs 256-byte sectors", ntfsBoot(10 * MiB, 256), "NTFS", 10 * MiB},
      {"ntfs without signature", unsignedNtfs, "", 0},
      {"exfat", exfat(9, 2048), "exFAT", MiB},
      {"exfat shift 8", exfat(8, 2048), "exFAT", 0},
      {"exfat shift 13", exfat(13, 2048), "exFAT", 0},
      {"exfat empty", exfat(12, 0), "exFAT", 0},
      {"exfat overflowing length", exfat(12, uint64_t(1) << 62), "exFAT", 0},
      {"zeros", std::vector<uint8_t>(512), "", 0},
      {"short", std::vector<uint8_t>(100), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vol::Probed got = scan::probeBoot(c.boot);
    EXPECT_EQ(vol::TextOf(got.kind), c.fs);
    EXPECT_EQ(got.size, c.size);
  }
}

std::vector<scan::Part> find(vol::Device& d, std::vector<int64_t>* positions = nullptr) {
  return scan::findParts(d, nullptr, [&](int64_t pos) {
    if (positions) positions->push_back(pos);
  });
}

TEST(FindParts, TablePartitionsAndLostOnesByTheirBootSectors) {
  scantest::SparseDevice d(256 * MiB);
  d.Put(0, mbr({{0x07, 2048, 20480}}));
  d.Put(1 * MiB, ntfsBoot(10 * MiB));
  d.Put(100 * MiB, ntfsBoot(50 * MiB));      // deleted from the table
  d.Put(3 * MiB + 512, ntfsBoot(MiB));       // on no boundary: not searched
  d.Put(40 * MiB, std::vector<uint8_t>(512, 0x11));
  EXPECT_EQ(find(d), (std::vector<scan::Part>{{1 * MiB, 10 * MiB, vol::FsKind::NTFS, true},
                                              {100 * MiB, 50 * MiB, vol::FsKind::NTFS, false}}));
}

TEST(FindParts, WholeVolumeWithoutTableCountsAsInTheTable) {
  scantest::SparseDevice d(64 * MiB);
  d.Put(0, ntfsBoot(64 * MiB));
  auto parts = find(d);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0], (scan::Part{0, 64 * MiB, vol::FsKind::NTFS, true}));
  EXPECT_EQ(scan::partName(0, parts[0]), "Partition 1 (NTFS, 64 MB)");
}

TEST(FindParts, OverlappingLostBootSectorLosesToTheTable) {
  scantest::SparseDevice d(64 * MiB);
  d.Put(0, mbr({{0x07, 2048, 20480}}));
  d.Put(1 * MiB, ntfsBoot(10 * MiB));
  d.Put(32256, ntfsBoot(4 * MiB));  // an old partition at sector 63 reaching into it
  EXPECT_EQ(find(d), (std::vector<scan::Part>{{1 * MiB, 10 * MiB, vol::FsKind::NTFS, true}}));
}

TEST(FindParts, SizesPastTheDiskEnd) {
  struct Case {
    const char* name;
    int64_t claimed;
    bool found;
  };
  for (const Case& c : {Case{"1 MiB past the end", 33 * MiB, true}, Case{"more", 33 * MiB + 512, false}}) {
    SCOPED_TRACE(c.name);
    scantest::SparseDevice d(64 * MiB);
    d.Put(32 * MiB, ntfsBoot(c.claimed));
    auto parts = find(d);
    ASSERT_EQ(parts.size(), c.found ? 1u : 0u);
    if (c.found) {
      EXPECT_EQ(parts[0].size, 32 * MiB);  // clipped to the disk
    }
  }
  // A table entry far past the end is probed harmlessly.
  scantest::SparseDevice d(8 * MiB);
  d.Put(0, mbr({{0x07, 0xFFFFFF00, 0xFF}}));
  EXPECT_TRUE(find(d).empty());
}

TEST(FindParts, SearchJumpsOverFoundPartitionsAndLongEmptyStretches) {
  // A 2 TiB disk, empty but for one partition the table lists near its end.
  const int64_t size = int64_t(2) << 40;
  scantest::SparseDevice d(size);
  const uint32_t lba = uint32_t((size - 200 * MiB) / 512);
  d.Put(0, mbr({{0x07, 2048, 204800}, {0x07, lba, 204800}}));
  d.Put(1 * MiB, ntfsBoot(100 * MiB));
  d.Put(int64_t(lba) * 512, ntfsBoot(100 * MiB));
  std::vector<int64_t> positions;
  auto parts = find(d, &positions);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].start, int64_t(lba) * 512);
  // Never a probe inside the first partition; 1 GiB of empty steps after it
  // (1,024 MiB boundaries and about 260 cylinder and track ones of 255 x 63
  // before the first; none of 16 x 63 on a disk this large), then the jump
  // to the far table start.
  for (int64_t p : positions) EXPECT_FALSE(p > 1 * MiB && p < 101 * MiB) << p;
  EXPECT_LT(positions.size(), 1500u);
  EXPECT_LT(d.reads.load(), 2500);
}

TEST(StartGrid, MiBCylinderAndTrackBoundaries) {
  const int64_t cyl255 = 16065 * 512, cyl16 = 1008 * 512, track = 63 * 512;
  struct Case {
    const char* name;
    int64_t disk, from;
    scan::Geometry own;
    std::vector<int64_t> want;  // the next points from `from` on
  };
  const int64_t small = 4 * (int64_t(1) << 30), large = 16 * (int64_t(1) << 30);
  for (const Case& c : {
           Case{"small disk: 16 heads too", small, 1, {}, {track, cyl16, cyl16 + track, 2 * cyl16, MiB}},
           Case{"large disk: no 16 heads", large, 7 * MiB, {}, {7 * MiB, cyl255, cyl255 + track, 8 * MiB}},
           // 1,024 cylinders of 16 x 63 end at 504 MiB: the track after is not a point.
           Case{"16 heads end at 1,024 cylinders", small, 1024 * cyl16 + 1, {}, {505 * MiB}},
           Case{"own geometry", large, 1, {32, 64}, {32 * 512, track, MiB, MiB + 32 * 512}},
       }) {
    SCOPED_TRACE(c.name);
    scan::StartGrid g(c.disk);
    g.addOwn(c.own);
    std::vector<int64_t> got;
    for (int64_t pos = g.next(c.from); got.size() < c.want.size(); pos = g.next(pos + 1)) got.push_back(pos);
    EXPECT_EQ(got, c.want);
  }
}

TEST(FindParts, LostPartitionsOnOldTrackAndCylinderBoundaries) {
  const int64_t cyl255 = 16065 * 512, cyl16 = 1008 * 512, track = 63 * 512;
  // A small disk: 255 x 63 cylinders (a primary and a logical partition one
  // track after its EBR) and 16 x 63 ones.
  scantest::SparseDevice small(4 * (int64_t(1) << 30));
  small.Put(3 * cyl255, ntfsBoot(10 * MiB));
  small.Put(10 * cyl255 + track, ntfsBoot(10 * MiB));
  small.Put(400 * cyl16, ntfsBoot(10 * MiB, 512, 16));
  std::vector<int64_t> starts;
  for (const scan::Part& p : find(small)) starts.push_back(p.start);
  EXPECT_EQ(starts, (std::vector<int64_t>{3 * cyl255, 10 * cyl255 + track, 400 * cyl16}));

  // A large disk whose table partition at sector 63 records 240 heads: the
  // lost partition on that geometry's cylinder is found, one on a 16-head
  // cylinder is not looked for.
  const int64_t cyl240 = 240 * 63 * 512;
  scantest::SparseDevice large(16 * (int64_t(1) << 30));
  large.Put(0, mbr({{0x07, 63, 20000}}));
  large.Put(track, ntfsBoot(20000 * 512, 512, 240));
  large.Put(7 * cyl240 + track, ntfsBoot(10 * MiB));
  large.Put(401 * cyl16 + track, ntfsBoot(10 * MiB));
  starts.clear();
  for (const scan::Part& p : find(large)) starts.push_back(p.start);
  EXPECT_EQ(starts, (std::vector<int64_t>{track, 7 * cyl240 + track}));
}

TEST(FindParts, StopEndsTheSearch) {
  scantest::SparseDevice d(1024 * MiB);
  d.Put(500 * MiB, ntfsBoot(10 * MiB));
  int calls = 0;
  auto parts = scan::findParts(d, [&] { return ++calls > 3; }, nullptr);
  EXPECT_TRUE(parts.empty());
  EXPECT_EQ(calls, 4);
}

TEST(PartName, NamesAndSizes) {
  struct Case {
    size_t i;
    scan::Part p;
    std::string want;
  };
  const int64_t GiB = int64_t(1) << 30;
  for (const Case& c : {
           Case{0, {0, 512 * MiB, vol::FsKind::FAT32, true}, "Partition 1 (FAT32, 512 MB)"},
           Case{1, {0, GiB - 1, vol::FsKind::NTFS, false}, "Lost partition 2 (NTFS, 1024 MB)"},
           Case{2, {0, GiB, vol::FsKind::ExFAT, true}, "Partition 3 (exFAT, 1 GB)"},
           Case{3, {0, 20 * GiB, vol::FsKind::NTFS, true}, "Partition 4 (NTFS, 20 GB)"},
           Case{4, {0, 1024 * GiB - 1, vol::FsKind::NTFS, true}, "Partition 5 (NTFS, 1024 GB)"},
           Case{5, {0, 1024 * GiB, vol::FsKind::NTFS, true}, "Partition 6 (NTFS, 1.0 TB)"},
           Case{6, {0, 1536 * GiB, vol::FsKind::NTFS, true}, "Partition 7 (NTFS, 1.5 TB)"},
       }) {
    EXPECT_EQ(scan::partName(c.i, c.p), c.want);
  }
}

// Disks partitioned by the real tools (images_prepare.cc, the set
// scan-tables): MBR with logical partitions, GPT and the same GPT with its
// primary header zeroed.
class RealTables : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ = &fixtures::Prepared("scan-tables");
    if (!set_->skip.empty()) GTEST_SKIP() << set_->skip;
    ASSERT_EQ(set_->error, "");
  }
  scan::TableStarts starts(const std::string& name) {
    auto dev = vol::FileDevice::Open(set_->file(name));
    EXPECT_TRUE(dev) << dev.error().text();
    return dev ? scan::tableStarts(**dev) : scan::TableStarts{};
  }
  const fixtures::PreparedSet* set_ = nullptr;
};

TEST_F(RealTables, MBRWithLogicalPartitions) {
  // start=2048, size=20480, type=7; start=22528, type=5 (extended) holding
  // size=10240, type=7 and size=8192, type=b.
  scan::TableStarts got = starts("mbr.img");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.at(2048 * 512), 20480 * 512);
  // Logical partitions: sfdisk leaves room for each EBR before its partition.
  auto it = std::next(got.begin());
  EXPECT_GT(it->first, 22528 * 512);
  EXPECT_EQ(it->second, 10240 * 512);
  EXPECT_EQ(std::next(it)->second, 8192 * 512);
}

TEST_F(RealTables, EBRWithTwoPartitionsAndItsLinkInEntry2) {
  scan::TableStarts want = {{2048 * 512, 20480 * 512},
                            {24576 * 512, 10240 * 512},
                            {34816 * 512, 16384 * 512},
                            {61440 * 512, 8192 * 512}};
  EXPECT_EQ(starts("ebr.img"), want);
}

TEST_F(RealTables, GPTAndItsBackupCopy) {
  // sgdisk -n 1:2048:+10M -n 2:0:+20M
  scan::TableStarts want = {{2048 * 512, 10 * MiB}, {2048 * 512 + 10 * MiB, 20 * MiB}};
  EXPECT_EQ(starts("gpt.img"), want);
  // The primary header damaged: the backup at the last LBA still lists both.
  EXPECT_EQ(starts("gpt-damaged.img"), want);
}

}  // namespace
