#include "base/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

TEST(Utf16, DecodesPairsAndReplacesBrokenSurrogates) {
  struct Case {
    std::vector<uint8_t> in;
    bool big;
    std::string out;
  } cases[] = {
      {{'R', 0, 'e', 0, 'p', 0}, false, "Rep"},
      {{0, 'R', 0, 'e', 0, 'p'}, true, "Rep"},
      {{0xDC, 0x00, 0x87, 0x65}, false, "Ü文"},                   // two- and three-byte forms
      {{0x00, 0xDC, 0x65, 0x87}, true, "Ü文"},
      {{0x3D, 0xD8, 0x00, 0xDE}, false, "\xF0\x9F\x98\x80"},      // U+1F600 as a pair
      {{0xD8, 0x3D, 0xDE, 0x00}, true, "\xF0\x9F\x98\x80"},
      {{0x3D, 0xD8, 0x41, 0x00}, false, "\xEF\xBF\xBD" "A"},      // high surrogate, then A
      {{0x00, 0xDE, 0x41, 0x00}, false, "\xEF\xBF\xBD" "A"},      // lone low surrogate
      {{0x3D, 0xD8}, false, "\xEF\xBF\xBD"},                      // high surrogate at the end
      {{0x41, 0x00, 0x42}, false, "A"},                           // odd last byte ignored
      {{0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, false, std::string("A\0B", 3)},  // no terminator search
      {{}, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16(c.in, c.big), c.out);
}

}  // namespace
}  // namespace base
