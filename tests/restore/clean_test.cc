#include "restore/clean.h"

#include <gtest/gtest.h>

#include <random>

namespace restore {
namespace {

TEST(Clean, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"CON.txt", "_CON.txt"},
      {"con", "_con"},
      {"COM1", "_COM1"},
      {"lpt9.doc", "_lpt9.doc"},
      {"COMA.txt", "COMA.txt"},
      {"COM10", "COM10"},
      {"CON.tar.gz", "CON.tar.gz"},  // the stem is "CON.tar"
      {"what?.txt", "what_.txt"},
      {"<>:\"|*.x", "______.x"},
      {"a/b\\c", "a_b_c"},
      {"..", "_"},
      {".", "_"},
      {". . .", "_"},
      {"", "_"},
      {"name. ", "name"},
      {"NUL. ", "_NUL"},
      {std::string("a\0b\x1f" "c\n", 6), "a_b_c_"},
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},        // valid UTF-8 stays
      {"\xff\xfe.txt", "__.txt"},                    // bytes that are not UTF-8
      {"a\xc3", "a_"},                               // a sequence cut short
      {"\xed\xa0\x80", "___"},                       // an encoded surrogate
      // Text-direction controls go; their neighbours stay.
      {"\u202etxt.exe", "_txt.exe"},
      {"a\u202ab\u2066c\u2069d", "a_b_c_d"},
      {"a\u2029b\u202fc\u2065d\u206a", "a\u2029b\u202fc\u2065d\u206a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.in), c.want) << "input " << c.in;
}

TEST(Clean, LongNames) {
  // A short extension is kept after the cut.
  EXPECT_EQ(Clean(std::string(300, 'a') + ".jpg"), std::string(236, 'a') + ".jpg");
  // An extension over 20 bytes is dropped with the rest of the cut.
  std::string longExt = std::string(230, 'b') + "." + std::string(30, 'x');
  EXPECT_EQ(Clean(longExt), std::string(230, 'b') + "." + std::string(9, 'x'));
  // A two-byte character split by the cut goes whole.
  std::string split = std::string(235, 'c') + "\xc3\xa9\xc3\xa9" + std::string(10, 'c') + ".jpg";
  EXPECT_EQ(Clean(split), std::string(235, 'c') + ".jpg");
  // A cut that ends in dots and spaces, with no extension left after it.
  std::string dots = std::string(237, 'd') + ". . " + std::string(40, 'e');
  EXPECT_EQ(Clean(dots), std::string(237, 'd'));
  EXPECT_EQ(Clean(std::string(240, 'f')), std::string(240, 'f'));
  // Dropping the long extension leaves "CON" as the stem.
  EXPECT_EQ(Clean("CON." + std::string(300, 'a') + "." + std::string(30, 'b')),
            "_CON." + std::string(235, 'a'));
}

// Whatever bytes a scanned drive holds, the cleaned name stays one safe
// component of at most 240 bytes of valid UTF-8.
TEST(Clean, AnyBytesGiveASafeName) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; i++) {
    std::string in(rng() % 300, '\0');
    for (char& c : in) c = char(rng() % 4 ? rng() % 128 : rng() % 256);
    std::string out = Clean(in);
    ASSERT_FALSE(out.empty());
    ASSERT_LE(out.size(), kMaxName);
    ASSERT_NE(out, ".");
    ASSERT_NE(out, "..");
    ASSERT_EQ(out.find_first_of(std::string("/\\\0", 3)), std::string::npos);
    ASSERT_EQ(Clean(out), out) << "cleaning twice changes " << out;
  }
}

TEST(Clean, SplitExt) {
  EXPECT_EQ(SplitExt("a.jpg").base, "a");
  EXPECT_EQ(SplitExt("a.jpg").ext, ".jpg");
  EXPECT_EQ(SplitExt("a.tar.gz").ext, ".gz");
  EXPECT_EQ(SplitExt("noext").ext, "");
  EXPECT_EQ(SplitExt(".bashrc").base, "");
}

}  // namespace
}  // namespace restore
