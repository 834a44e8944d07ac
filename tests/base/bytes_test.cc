/*
 * Tests the base byte readers: fixed-width little- and big-endian integer reads at an offset,
 * bounds checks, prefix matching and sub-spans. Each gives zero, false or an empty span rather
 * than reading past the end.
 */
#include "base/bytes.h"

#include <gtest/gtest.h>

namespace base {
namespace {

const uint8_t kData[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(Bytes, FixedOffsetReadersAndBounds) {
  ByteSpan b(kData);
  EXPECT_EQ(U16le(b, 0), 0x0201);
  EXPECT_EQ(U16be(b, 0), 0x0102);
  EXPECT_EQ(U24be(b, 0), 0x010203u);
  EXPECT_EQ(U32le(b, 1), 0x05040302u);
  EXPECT_EQ(U32be(b, 1), 0x02030405u);
  EXPECT_EQ(U64le(b, 1), 0x0908070605040302ull);
  EXPECT_EQ(U64be(b, 0), 0x0102030405060708ull);
  // Out of bounds: zero, never a read past the end.
  EXPECT_EQ(U16le(b, 8), 0);
  EXPECT_EQ(U32le(b, 6), 0u);
  EXPECT_EQ(U64le(b, 2), 0u);
  EXPECT_EQ(U8(b, 9), 0);
  EXPECT_EQ(U32le(b, SIZE_MAX - 1), 0u);  // offset wrap-around
  EXPECT_FALSE(InBounds(b, 5, SIZE_MAX));
  EXPECT_TRUE(HasAt(b, 2, "\x03\x04"));
  EXPECT_FALSE(HasAt(b, 8, std::string_view("\x09\x00", 2)));
  // Sub clamps its length to the span: starting at 7 with length 10 leaves only 2 bytes.
  EXPECT_EQ(Sub(b, 7, 10).size(), 2u);
  EXPECT_TRUE(Sub(b, 20, 1).empty());
}

}  // namespace
}  // namespace base
