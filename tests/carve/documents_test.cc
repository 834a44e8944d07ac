// PDF, ZIP, compound-file and 7z structures beyond what the corpus shows:
// end markers with line ends, updates and neighbours, lying directory
// records, compound-file kinds and chains that loop.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/validators.h"

#include "corpus.h"
#include "helpers.h"

namespace carve {
namespace {

using carvetest::Writer;

std::vector<uint8_t> pdfOf(const std::string& head, size_t filler, const std::string& tail) {
  Writer w;
  w.text("%PDF-1.4\n").text(head);
  for (size_t i = 0; i < filler; i++) w.text("0 0 obj (some text) endobj\n");
  w.text(tail);
  return w.b;
}

TEST(Pdf, EndsAtItsLastMarkerWithOneLineEnd) {
  struct Case {
    const char* tail;
    int extra;  // bytes after the marker that belong to the file
  } cases[] = {{"%%EOF\r\n", 2}, {"%%EOF\n", 1}, {"%%EOF\r", 1}, {"%%EOF", 0}, {"%%EOFx", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    auto file = pdfOf("", 50, c.tail);
    EXPECT_EQ(carvetest::SizeAt0(file), int64_t(file.size()) - int64_t(std::strlen(c.tail)) + 5 + c.extra);
  }
  // An incremental update adds a second marker; 100 KiB of it lies in a later step.
  auto updated = pdfOf("", 100, "%%EOF\n");
  auto more = pdfOf("", 4000, "%%EOF\n");
  updated.insert(updated.end(), more.begin() + 9, more.end());
  EXPECT_EQ(carvetest::SizeAt0(updated), int64_t(updated.size()));
}

TEST(Pdf, StopsLookingEightMiBPastTheMarker) {
  Writer w;
  w.bytes(pdfOf("", 10, "%%EOF\n"));
  const int64_t first = int64_t(w.size());
  w.bytes(fixtures::RandomBytes(10 << 20, 5)).text("%%EOF\n");
  EXPECT_EQ(carvetest::SizeAt0(w.b), first);
}

TEST(Pdf, LinearizedLength) {
  // The stated length wins over a later update when its end holds the marker.
  auto lin = [](const std::string& l) {
    return pdfOf("1 0 obj <</Linearized 1/L " + l + "/H [ 1 2 ]>> endobj\n", 20, "%%EOF\n");
  };
  char n[8];
  std::snprintf(n, sizeof n, "%04zu", lin("0000").size());  // same width, same size
  auto exact = lin(n);
  auto withUpdate = exact;
  auto update = pdfOf("", 5, "%%EOF\n");
  withUpdate.insert(withUpdate.end(), update.begin() + 9, update.end());
  EXPECT_EQ(carvetest::SizeAt0(withUpdate), int64_t(exact.size()));

  // 64 is too small to be a length, and a length whose end lacks the marker
  // is not believed: both fall back to the end search.
  auto small = lin("64");
  EXPECT_EQ(carvetest::SizeAt0(small), int64_t(small.size()));
  auto off = lin(std::to_string(exact.size() - 40));
  EXPECT_EQ(carvetest::SizeAt0(off), int64_t(off.size()));
}

TEST(Pdf, NeighboursStayApart) {
  // Two small files one after the other at sector boundaries: the first must
  // not take the second's marker.
  Writer w;
  auto a = pdfOf("", 20, "%%EOF\n"), b = pdfOf("", 30, "%%EOF\n");
  w.bytes(a).pad(1024).bytes(b).pad(2048);
  auto hits = carvetest::CarveAll(w.b);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].Size, int64_t(a.size()));
  EXPECT_EQ(hits[1].Off, 1024);
  EXPECT_EQ(hits[1].Size, int64_t(b.size()));

  // A file cut short by the next one gives no hit; the next one is whole.
  Writer cut;
  cut.bytes(pdfOf("", 100, "")).pad(4096).bytes(b).pad(8192);
  hits = carvetest::CarveAll(cut.b);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].Off, 4096);
  EXPECT_EQ(hits[0].Size, int64_t(b.size()));

  // Also when the next one is long: its marker lies in a later step.
  Writer cutLong;
  auto big = pdfOf("", 5000, "%%EOF\n");
  cutLong.bytes(pdfOf("", 100, "")).pad(4096).bytes(big).pad(4096 + big.size() + 4096);
  hits = carvetest::CarveAll(cutLong.b);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].Off, 4096);
  EXPECT_EQ(hits[0].Size, int64_t(big.size()));

  // A header text inside a file, off the sector grid, does not end it.
  auto embedded = pdfOf("stream %PDF-1.5 endstream\n", 2000, "%%EOF\n");
  EXPECT_EQ(carvetest::SizeAt0(embedded), int64_t(embedded.size()));
}

TEST(Zip, EndRecordsThatDoNotFit) {
  auto zip = carvetest::CorpusFile("archive.zip");
  ASSERT_EQ(carvetest::SizeAt0(zip), int64_t(zip.size()));
  auto zip64 = zip;  // a directory offset of FFFFFFFF marks ZIP64, which is not followed
  for (size_t i = 0; i < 4; i++) zip64[zip64.size() - 22 + 16 + i] = 0xFF;
  EXPECT_EQ(carvetest::SizeAt0(zip64), 0);
  auto moved = zip;  // a record pointing elsewhere is passed over
  moved[moved.size() - 22 + 16] ^= 1;
  EXPECT_EQ(carvetest::SizeAt0(moved), 0);
  auto cut = zip;
  cut.resize(cut.size() - 10);
  EXPECT_EQ(carvetest::SizeAt0(cut), 0);
}

// A compound file: header, one FAT sector (sector 0), one directory sector
// (sector 1) with the given entry names.
std::vector<uint8_t> compound(const std::vector<std::string>& names, bool msi = false, int shift = 9) {
  const size_t ss = size_t(1) << shift;
  Writer w;
  w.bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}).zeros(16).u16le(0x3E).u16le(3);
  w.u16le(0xFFFE).u16le(uint16_t(shift)).u16le(6).zeros(10);
  w.u32le(1).u32le(1).u32le(0).u32le(4096).u32le(0xFFFFFFFE).u32le(0).u32le(0xFFFFFFFE).u32le(0);
  w.u32le(0);  // DIFAT[0]: the FAT is sector 0
  while (w.size() < 512) w.u32le(0xFFFFFFFF);
  w.pad(ss);
  w.u32le(0xFFFFFFFD).u32le(0xFFFFFFFE);  // sector 0 holds the FAT, sector 1 ends the directory
  while (w.size() < 2 * ss) w.u32le(0xFFFFFFFF);
  for (size_t e = 0; e < names.size(); e++) {
    const size_t at = w.size();
    for (char c : names[e]) w.u16le(uint16_t(c));
    w.u16le(0).pad(at + 64).u16le(uint16_t(2 * names[e].size() + 2)).u8(e == 0 ? 5 : 2);
    w.pad(at + 80);
    if (e == 0 && msi) w.bytes({0x84, 0x10, 0x0C, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46});
    w.pad(at + 128);
  }
  w.pad(3 * ss);
  return w.b;
}

TEST(Compound, KindFromTheDirectory) {
  struct Case {
    std::vector<std::string> names;
    bool msi;
    const char* ext;
  } cases[] = {
      {{"Root Entry", "WordDocument", "1Table"}, false, "doc"},
      {{"Root Entry", "Workbook"}, false, "xls"},
      {{"Root Entry", "Book"}, false, "xls"},
      {{"Root Entry", "Workbook", "WordDocument"}, false, "doc"},
      {{"Root Entry", "PowerPoint Document"}, false, "ppt"},
      {{"Root Entry", "__substg1.0_0037001F"}, false, "msg"},
      {{"Root Entry", "VisioDocument"}, false, "vsd"},
      {{"Root Entry", "Contents"}, false, "ole"},
      {{"Root Entry", "WordDocument"}, true, "msi"},
  };
  for (const Case& c : cases) {
    auto h = carvetest::CarveAt0(compound(c.names, c.msi));
    ASSERT_TRUE(h) << c.ext;
    EXPECT_EQ(h->Ext, c.ext);
    EXPECT_EQ(h->Size, 3 * 512);
  }
  auto big = carvetest::CarveAt0(compound({"Root Entry", "Workbook"}, false, 12));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->Size, 3 * 4096);
  EXPECT_EQ(big->Ext, "xls");
  EXPECT_EQ(utf16Names(base::ByteSpan(compound({"Root Entry", "Ab\x01"})).subspan(1024, 512)),
            "Root Entry|Ab|||");
}

TEST(Compound, HeadersThatGiveNoHitOrNoKind) {
  auto file = compound({"Root Entry", "Workbook"});
  auto shift10 = file;
  shift10[30] = 10;
  EXPECT_EQ(carvetest::SizeAt0(shift10), 0);
  auto noFat = file;
  noFat[44] = 0;
  EXPECT_EQ(carvetest::SizeAt0(noFat), 0);
  auto lostDirectory = file;  // the first directory sector cannot be read
  lostDirectory[48 + 3] = 0x7F;
  auto h = carvetest::CarveAt0(lostDirectory);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Ext, "doc");

  // A DIFAT chain that points at itself, claiming 65,536 FAT sectors, ends.
  auto loop = file;
  loop.resize(3 * 512, 0);
  carvetest::Writer w{loop};
  w.put32le(44, 65536);
  w.put32le(68, 1);  // the DIFAT chain starts (and stays) at sector 1
  for (size_t i = 0; i < 127; i++) w.put32le(2 * 512 + 4 * i, 0);
  w.put32le(3 * 512 - 4, 1);
  EXPECT_EQ(carvetest::SizeAt0(w.b), 0);
}

TEST(SevenZip, StartHeader) {
  auto sevenOf = [](int64_t nextOffset, uint64_t nextSize) {
    Writer w;
    w.bytes({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4}).u32le(0).u64le(uint64_t(nextOffset)).u64le(nextSize).u32le(0);
    w.pad(32 + 200);
    return w.b;
  };
  EXPECT_EQ(carvetest::SizeAt0(sevenOf(100, 50)), 182);
  EXPECT_EQ(carvetest::SizeAt0(sevenOf(100, 0)), 0);
  EXPECT_EQ(carvetest::SizeAt0(sevenOf(-1, 50)), 0);
  EXPECT_EQ(carvetest::SizeAt0(sevenOf(100, 1073741825)), 0);
}

}  // namespace
}  // namespace carve
