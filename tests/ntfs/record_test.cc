// Record fix-up, attribute parsing, run lists, attribute lists and stream
// assembly.
#include <gtest/gtest.h>

#include <functional>

#include "ntfs/attr_list.h"
#include "ntfs/record.h"
#include "ntfs/runs.h"
#include "ntfs/stream.h"
#include "synth.h"

namespace ntfs {
namespace {

using ntfs_test::kDir;
using ntfs_test::kInUse;
using ntfs_test::Put16;
using ntfs_test::Put32;
using ntfs_test::Rec;
using Runs = std::vector<ntfs::Run>;

TEST(Fixup, RestoresStripesAndDetectsDamage) {
  // Rec builds a 1024-byte record whose two 512-byte stripes end in the check value 1, at offsets
  // 510 and 1022.
  std::vector<uint8_t> good = Rec(kInUse).Inline(std::vector<uint8_t>(900, 0xAB)).Bytes();
  // On disk the stripe ends hold the check value; the real bytes are in the array.
  EXPECT_EQ(good[510], 1);
  EXPECT_EQ(good[1022], 1);
  std::vector<uint8_t> r = good;
  // fixup returns a false error on success and puts the saved 0xAB bytes back at the stripe ends.
  ASSERT_FALSE(fixup(r));
  EXPECT_EQ(r[510], 0xAB);
  EXPECT_EQ(r[511], 0xAB);

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* err;
    base::ErrKind kind = base::ErrKind::Damaged;
  } cases[] = {
      {"second stripe torn", [](auto& b) { b[1022] = 7; }, "torn record"},
      {"no signature", [](auto& b) { b[0] = 'B'; }, "not a file record", base::ErrKind::NotFormat},
      {"47 bytes", [](auto& b) { b.resize(47); }, "not a file record", base::ErrKind::NotFormat},
      {"one entry", [](auto& b) { Put16(b, 6, 1); }, "damaged record header"},
      {"array inside the header", [](auto& b) { Put16(b, 4, 38); }, "damaged record header"},
      {"array past the end", [](auto& b) { Put16(b, 4, 1020); }, "damaged record header"},
      {"more stripes than bytes", [](auto& b) { Put16(b, 6, 4); }, "damaged record header"},
  };
  // Header damage is expected as Damaged, a bad signature or 47 bytes as NotFormat. An array at
  // 1020 with 3 two-byte entries ends at 1026, past 1024. 4 entries mean three stripes, 1536
  // bytes.
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.damage(b);
    base::Error err = fixup(b);
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(err.text(), c.err) << c.what;
    EXPECT_EQ(err.kind(), c.kind) << c.what;
  }

  // Three entries (the check value and two stripes) cover exactly 1024 bytes.
  EXPECT_EQ(good[6], 3);

  // Stripes restored before a torn one stay restored.
  std::vector<uint8_t> big = Rec(kInUse, 1, 0, 1536).Inline(std::vector<uint8_t>(1400, 0xAB)).Bytes();
  // The 1536-byte record has three stripes, and 1534 is the check value of the third.
  big[1534] = 9;
  EXPECT_EQ(fixup(big).text(), "torn record");
  EXPECT_EQ(big[510], 0xAB);
  EXPECT_EQ(big[1022], 0xAB);
}

TEST(ParseRecord, HeaderAndAttributes) {
  // Sequence 7 and base 0. Data passes flag 0x0001, which must parse as compressed.
  std::vector<uint8_t> rec = Rec(kInUse | kDir, 7, 0)
                                 .Times(1, 2)
                                 .Name(5, 3, "notes.txt")
                                 .Resident(0x80, {'a', 'b'}, "Zone.Identifier")
                                 .Data({{0, 100, 4}, {4, -1, 2}}, 12345, 0x0001)
                                 .Bytes();
  ASSERT_FALSE(fixup(rec));
  std::vector<Attr> attrs;
  Header h = parseRecord(rec, attrs);
  EXPECT_TRUE(h.inUse);
  EXPECT_TRUE(h.dir);
  EXPECT_EQ(h.seq, 7);
  EXPECT_EQ(h.base, 0);
  ASSERT_EQ(attrs.size(), 4u);
  EXPECT_EQ(attrs[0].typ, 0x10u);
  // Times gives a 48-byte $STANDARD_INFORMATION value.
  EXPECT_EQ(attrs[0].value->size(), 48u);
  EXPECT_EQ(attrs[2].name, "Zone.Identifier");
  EXPECT_TRUE(attrs[2].resident);
  EXPECT_EQ(attrs[2].realSize, 2);
  const Attr& d = attrs[3];
  EXPECT_FALSE(d.resident);
  EXPECT_TRUE(d.name.empty());
  EXPECT_TRUE(d.compressed);
  EXPECT_FALSE(d.encrypted);
  EXPECT_EQ(d.realSize, 12345);
  // The runs cover 4 + 2 = 6 clusters from VCN 0, so the last VCN is 5.
  EXPECT_EQ(d.lastVCN, 5);
  EXPECT_EQ(d.runs, (Runs{{0, 100, 4}, {4, -1, 2}}));

  // The base reference keeps only its low 48 bits.
  std::vector<uint8_t> ext = Rec(kInUse, 1, int64_t(0x0003000000000040)).Bytes();
  ASSERT_FALSE(fixup(ext));
  EXPECT_EQ(parseRecord(ext, attrs).base, 0x40);
}

TEST(ParseRecord, StopsAtTheFirstBadAttribute) {
  std::vector<uint8_t> base = Rec(kInUse).Name(5, 5, "a").Inline({'x'}).Inline({'y'}).Bytes();
  ASSERT_FALSE(fixup(base));
  size_t first = base::U16le(base, 20);
  std::vector<Attr> attrs;
  ASSERT_EQ((parseRecord(base, attrs), attrs.size()), 3u);
  size_t second = first + base[first + 4];  // offset of the first $DATA

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    size_t want;
  } cases[] = {
      {"length not a multiple of 8", [&](auto& b) { Put32(b, second + 4, 33); }, 1},
      {"length under 16", [&](auto& b) { Put32(b, second + 4, 8); }, 1},
      {"length past the record", [&](auto& b) { Put32(b, second + 4, 4096); }, 1},
      {"bytes in use cut the list", [&](auto& b) { Put32(b, 24, uint32_t(second + 8)); }, 1},
      {"bytes in use beyond the record are ignored", [&](auto& b) { Put32(b, 24, 5000); }, 3},
      {"end marker early", [&](auto& b) { Put32(b, second, 0xFFFFFFFF); }, 1},
      {"first attribute offset past the end", [&](auto& b) { Put16(b, 20, 1020); }, 0},
      {"value does not fit: kept, without a value",
       [&](auto& b) { Put32(b, second + 16, 900); }, 3},
  };
  // Each damage hits the second attribute or the header. Attributes before it are kept and the
  // rest dropped; a bytes-in-use of 5000 is past the 1024-byte record and is ignored.
  for (const Case& c : cases) {
    std::vector<uint8_t> b = base;
    c.damage(b);
    parseRecord(b, attrs);
    EXPECT_EQ(attrs.size(), c.want) << c.what;
  }
  std::vector<uint8_t> b = base;
  // A resident value length of 900 at offset 16 runs past the record, so the attribute stays but
  // has no value and a realSize of 0.
  Put32(b, second + 16, 900);
  parseRecord(b, attrs);
  EXPECT_FALSE(attrs[1].value.has_value());
  EXPECT_EQ(attrs[1].realSize, 0);
}

// Each header byte holds the length width in its low nibble and the offset width in its high
// nibble, and offsets are signed deltas from the previous run. Example: 0x21 reads length 0x10 =
// 16 and offset 0x0100 = 256. Then 0x01 has no offset, so it is a sparse run of 4 at VCN 16.
TEST(DecodeRuns, Cases) {
  struct Case {
    const char* what;
    std::vector<uint8_t> b;
    int64_t vcn;
    Runs want;
  } cases[] = {
      {"16 clusters at 256, then 4 sparse", {0x21, 0x10, 0x00, 0x01, 0x01, 0x04, 0x00}, 0,
       {{0, 256, 16}, {16, -1, 4}}},
      {"negative delta", {0x11, 0x08, 0x40, 0x11, 0x04, 0xF0, 0x00}, 10, {{10, 64, 8}, {18, 48, 4}}},
      {"delta below cluster 0 ends the list", {0x11, 0x08, 0x10, 0x11, 0x04, 0xE0, 0x11, 0x01, 0x01}, 0,
       {{0, 16, 8}}},
      {"length width 0", {0x10, 0x05}, 0, {}},
      {"offset width 9", {0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, {}},
      {"count 0", {0x11, 0x00, 0x05}, 0, {}},
      {"count above 2^40", {0x16, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, 0, {}},
      {"count of exactly 2^40 (sparse)", {0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 0,
       {{0, -1, int64_t(1) << 40}}},
      {"run cut short by the end", {0x11, 0x08, 0x10, 0x21, 0x04}, 0, {{0, 16, 8}}},
      {"no terminator needed", {0x11, 0x08, 0x10}, 0, {{0, 16, 8}}},
      {"empty", {}, 0, {}},
  };
  // 0x40 = 64 from VCN 10, then 0xF0 = -16 gives 48. 16 + (-32) = -16 falls below cluster 0 and
  // ends the list. Length bytes 01 00 00 00 00 01 give 2^40 + 1, which is refused; 00 00 00 00 00
  // 01 is exactly 2^40 and is kept.
  for (const Case& c : cases) EXPECT_EQ(decodeRuns(c.b, c.vcn), c.want) << c.what;
}

// Builds a non-resident $DATA piece covering VCNs start to last, with the flags mapped to
// compressed and encrypted.
Attr Piece(int64_t start, int64_t last, Runs runs, int64_t size = 0, uint16_t flags = 0) {
  Attr a;
  a.typ = kAttrData;
  a.startVCN = start;
  a.lastVCN = last;
  a.runs = std::move(runs);
  a.realSize = size;
  a.compressed = flags & kAttrFlagCompressed;
  a.encrypted = flags & kAttrFlagEncrypted;
  return a;
}

TEST(JoinPieces, GapsOverlapsAndSizes) {
  std::vector<Attr> none;
  EXPECT_FALSE(joinPieces(none).found);

  // The pieces come back in VCN order, with the hole at VCNs 10 to 19 filled by a sparse run. The
  // size comes from the piece at VCN 0.
  std::vector<Attr> gap = {Piece(20, 29, {{20, 500, 10}}), Piece(0, 9, {{0, 100, 10}}, 4096)};
  Stream s = joinPieces(gap);
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.realSize, 4096);
  EXPECT_EQ(s.runs, (Runs{{0, 100, 10}, {10, -1, 10}, {20, 500, 10}}));

  // Only the first piece's runs survive: the pieces starting at VCN 5 and again at VCN 0 overlap
  // VCNs it already covers.
  std::vector<Attr> overlap = {Piece(0, 9, {{0, 100, 10}}, 10), Piece(5, 14, {{5, 900, 10}}),
                               Piece(0, 3, {{0, 700, 4}}, 99, kAttrFlagEncrypted)};
  s = joinPieces(overlap);
  EXPECT_EQ(s.runs, (Runs{{0, 100, 10}}));
  EXPECT_EQ(s.realSize, 99);  // the later piece at VCN 0 sets size and flags
  EXPECT_TRUE(s.encrypted);

  std::vector<Attr> noStart = {Piece(3, 9, {{3, 100, 7}}, 50)};
  // No piece starts at VCN 0, so the size is unknown and is given as -1.
  s = joinPieces(noStart);
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.realSize, -1);

  std::vector<uint8_t> bytes = {1, 2, 3};
  Attr res;
  res.typ = kAttrData;
  res.resident = true;
  res.value = base::ByteSpan(bytes);
  res.realSize = 3;
  // A resident piece in the mix wins: the stream takes its value and size and drops the runs.
  std::vector<Attr> mixed = {Piece(0, 9, {{0, 100, 10}}, 4096), res};
  s = joinPieces(mixed);
  ASSERT_TRUE(s.resident);
  EXPECT_EQ(s.resident->size(), 3u);
  EXPECT_EQ(s.realSize, 3);
  EXPECT_TRUE(s.runs.empty());
}

TEST(ListEntries, DecodesAndStops) {
  // Each entry has its type at 0, length at 4, name length at 6, name offset at 7 and reference at
  // 16, whose low 48 bits are the record. For example, 0x0005000000000123 gives record 0x123.
  std::vector<uint8_t> b(32 + 40);
  Put32(b, 0, 0x80);
  Put16(b, 4, 32);
  ntfs_test::Put64(b, 16, 0x0005000000000123);
  Put32(b, 32, 0x80);
  Put16(b, 36, 40);
  b[38] = 2;   // name of 2 units
  b[39] = 26;  // at offset 26
  b[32 + 26] = 'a';
  b[32 + 28] = 'b';
  ntfs_test::Put64(b, 32 + 16, 77);
  std::vector<ListEntry> e = listEntries(b);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].rec, 0x123);
  EXPECT_TRUE(e[0].name.empty());
  EXPECT_EQ(e[1].name, "ab");
  EXPECT_EQ(e[1].rec, 77);

  std::vector<uint8_t> shortLen = b;
  // Length 20 cannot reach the reference at bytes 16 to 23, so decoding stops after the first
  // entry.
  Put16(shortLen, 36, 20);
  EXPECT_EQ(listEntries(shortLen).size(), 1u);
  std::vector<uint8_t> pastEnd = b;
  // 48 runs past the 40 bytes that remain.
  Put16(pastEnd, 36, 48);
  EXPECT_EQ(listEntries(pastEnd).size(), 1u);
  // This keeps 25 bytes of the second entry, cutting it before its name at offset 26.
  std::vector<uint8_t> tail(b.begin(), b.begin() + 32 + 25);
  EXPECT_EQ(listEntries(tail).size(), 1u);
}

}  // namespace
}  // namespace ntfs
