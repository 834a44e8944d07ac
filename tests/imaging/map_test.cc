// The copy's map: marking areas, reading mapfiles (ours and GNU ddrescue's)
// and writing them so that ddrescuelog reads the same areas back.
#include "imaging/map.h"

#include <gtest/gtest.h>

#include "fixtures/tools.h"

namespace imaging {
namespace {

// Renders each block as its position, "+", its size and then its status character, each followed
// by a space; a fresh Map(100) therefore reads "0+100? ", and "0+10+ " means 10 bytes at 0 with
// status '+'.
std::string blocksText(const Map& m) {
  std::string s;
  for (const Block& b : m.Blocks()) s += std::to_string(b.pos) + "+" + std::to_string(b.size) + b.status + " ";
  return s;
}

TEST(Map, MarkingSplitsAndMergesAreas) {
  struct Case {
    const char* name;
    std::vector<Block> marks;
    const char* want;
  };
  const Case cases[] = {
      {"nothing marked", {}, "0+100? "},
      {"the start", {{0, 10, '+'}}, "0+10+ 10+90? "},
      {"the middle", {{40, 20, '-'}}, "0+40? 40+20- 60+40? "},
      {"neighbours of one status merge", {{0, 10, '+'}, {10, 10, '+'}, {30, 10, '+'}, {20, 10, '+'}},
       "0+40+ 40+60? "},
      {"over several areas", {{10, 10, '+'}, {30, 10, '-'}, {50, 10, '*'}, {5, 60, '/'}},
       "0+5? 5+60/ 65+35? "},
      {"clipped to the map", {{90, 50, '+'}, {-10, 20, '-'}}, "0+10- 10+80? 90+10+ "},
      {"the whole map", {{30, 10, '-'}, {0, 100, '+'}}, "0+100+ "},
      {"nothing for a size of 0", {{10, 0, '-'}}, "0+100? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Map m(100);
    for (const Block& b : c.marks) m.Set(b.pos, b.size, b.status);
    EXPECT_EQ(blocksText(m), c.want);
  }
}

// NextWith starting inside a block returns only the rest of it, so 15 gives 15+5. PrevWith takes
// its offset as an exclusive end, so 60 gives 50+10 and 50 goes back to 10+10. A returned size of
// 0 means no such block was found.
TEST(Map, FindsAreasForwardAndBackward) {
  Map m(100);
  m.Set(10, 10, '*');
  m.Set(50, 20, '*');
  EXPECT_EQ(m.NextWith(0, '*'), (Block{10, 10, '*'}));
  EXPECT_EQ(m.NextWith(15, '*'), (Block{15, 5, '*'}));
  EXPECT_EQ(m.NextWith(20, '*'), (Block{50, 20, '*'}));
  EXPECT_EQ(m.NextWith(70, '*').size, 0);
  EXPECT_EQ(m.PrevWith(100, '*'), (Block{50, 20, '*'}));
  EXPECT_EQ(m.PrevWith(60, '*'), (Block{50, 10, '*'}));
  EXPECT_EQ(m.PrevWith(50, '*'), (Block{10, 10, '*'}));
  EXPECT_EQ(m.PrevWith(10, '*').size, 0);
  EXPECT_EQ(m.StatusAt(55), '*');
  // Sum counts '*' bytes as untrimmed (10 + 20 = 30) and '?' bytes as untried (100 - 30 = 70).
  Totals t = m.Sum();
  EXPECT_EQ(t.untrimmed, 30);
  EXPECT_EQ(t.untried, 70);
}

// A mapfile as GNU ddrescue writes it, with the gaps and number forms its
// reader accepts.
TEST(MapParse, ReadsDdrescueMapfiles) {
  const char* text =
      "# Mapfile. Created by GNU ddrescue version 1.27\n"
      "# Command line: ddrescue /dev/sdb disk.img disk.img.map\n"
      "# current_pos  current_status  current_pass\n"
      "0x00010000     *               1\n"
      "#      pos        size  status\n"
      "0x00000000  0x00001000  +\n"
      "\n"
      "4096  512  -\t\r\n"
      "020000  0x1000  /\n"  // a leading 0 is octal: 8192
      "0x00004000  0x00002000  +\n";
  // Comment and blank lines are skipped. A trailing tab and CR are accepted. Numbers may be
  // decimal, 0x hex or 0-prefixed octal. Areas the file does not list come back as '?', up to the
  // given size of 0x8000: 4608..8192, 12288..16384 and 24576..32768.
  base::Result<Map> m = Parse(text, 0x8000);
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_EQ(m->curPos, 0x10000);
  EXPECT_EQ(m->curStatus, '*');
  EXPECT_EQ(m->curPass, 1);
  EXPECT_EQ(blocksText(*m), "0+4096+ 4096+512- 4608+3584? 8192+4096/ 12288+4096? 16384+8192+ 24576+8192? ");
}

TEST(MapParse, RefusesDamagedMaps) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;  // part of the error text
  };
  const std::string head = "0 ? 1\n";
  // Every text is parsed against a size of 0x10000. In "offset wraps around", 0x7FFFFFFFFFFFFF00 +
  // 0x200 overflows int64 and must still be reported as past the end. 0x10000000000000000 needs 65
  // bits. In "08", the leading 0 makes the number octal, where 8 is no digit.
  const Case cases[] = {
      {"empty", "", "no status line"},
      {"comments only", "# nothing\n", "no status line"},
      {"status line without status", "0x100\n", "line 1"},
      {"unknown phase", "0 x\n", "line 1"},
      {"pass 0", "0 ? 0\n", "line 1"},
      {"unknown block status", head + "0 512 x\n", "line 2"},
      {"missing size", head + "0 +\n", "line 2"},
      {"size 0", head + "0 0 +\n", "size 0"},
      {"overlapping", head + "0 1024 +\n512 512 -\n", "overlapping"},
      {"out of order", head + "1024 512 +\n0 512 -\n", "out of order"},
      {"past the end", head + "0 0x10001 +\n", "past the end"},
      {"offset wraps around", head + "0x7FFFFFFFFFFFFF00 0x200 +\n", "past the end"},
      {"number too large", head + "0x10000000000000000 1 +\n", "line 2"},
      {"not a number", head + "0x1G 1 +\n", "line 2"},
      {"eight is not octal", head + "08 1 +\n", "line 2"},
      {"a negative size", head + "0 -512 +\n", "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<Map> m = Parse(c.text, 0x10000);
    ASSERT_FALSE(m.has_value());
    EXPECT_NE(m.error().text().find(c.want), std::string::npos) << m.error().text();
  }
}

// What we write reads back the same through our parser, and ddrescuelog
// (GNU ddrescue's own tool) sees the same bad and unfinished sectors.
TEST(MapFormat, RoundTripsAndReadsInDdrescuelog) {
  // The map is 1 MiB with bad, untrimmed and unscraped areas. It leaves 7680..65536 unmarked, so
  // that area stays '?'.
  Map m(1 << 20);
  m.Set(0, 4096, '+');
  m.Set(4096, 1024, '-');
  m.Set(5120, 512, '*');
  m.Set(5632, 1536, '/');
  m.Set(7168, 512, '-');
  m.Set(65536, (1 << 20) - 65536, '+');
  m.curPos = 5120;
  m.curStatus = '*';
  std::string text = Format(m, {"Mapfile. Created by Velmarine File Recovery", "a comment"});
  // Parsing what Format wrote must give back the same blocks and status line. This round trip is
  // checked even where ddrescuelog is missing.
  base::Result<Map> back = Parse(text, 1 << 20);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(back->Blocks(), m.Blocks());
  EXPECT_EQ(back->curPos, 5120);
  EXPECT_EQ(back->curStatus, '*');

  if (!fixtures::HaveTool("ddrescuelog")) GTEST_SKIP() << "ddrescuelog (gddrescue) is not installed";
  fixtures::TempDir dir;
  std::string path = dir / "disk.img.map";
  fixtures::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
  // With 512-byte blocks, -l- lists the '-' sectors: 4096..5120 is sectors 8 and 9, and 7168..7680
  // is sector 14.
  fixtures::RunResult bad = fixtures::Run("ddrescuelog -b 512 -l- '" + path + "'");
  ASSERT_EQ(bad.code, 0) << bad.out;
  EXPECT_EQ(bad.out, "8\n9\n14\n");
  fixtures::RunResult open = fixtures::Run("ddrescuelog -b 512 -l'?*/' '" + path + "' | wc -l");
  // The count is one line per sector in '?', '*' or '/'. That is 1 sector for 5120..5632, 3 for
  // 5632..7168 and (65536 - 7680) / 512 = 113 for the '?' gap, 117 in all.
  EXPECT_EQ(std::stoi(open.out), 1 + 3 + (65536 - 7680) / 512);
  // -D exits with 0 only when every area is finished, and this map still has open and bad areas.
  EXPECT_NE(fixtures::Run("ddrescuelog -D '" + path + "'").code, 0);  // not finished
}

}  // namespace
}  // namespace imaging
