// What the storage control codes answer, decoded from byte tables laid out
// as Windows lays them out.
#include <gtest/gtest.h>

#include <cstring>

#include "winplat/answers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores v little-endian: byte i of v goes to b[at + i]. b must already hold at + 4 bytes, or at +
// 8 for put64.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
void put64(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// A STORAGE_DEVICE_DESCRIPTOR with the texts placed after the 36-byte header.
Bytes descriptor(const char* vendor, const char* product, uint32_t bus, bool removable) {
  // The texts are appended after the 36-byte header. Their offsets go into the header at 12
  // (vendor) and 16 (product), the bus number at 28 and the removable flag at byte 10.
  Bytes b(36);
  put32(b, 0, 1);
  b[10] = removable;
  // Appends s with its NUL and returns where it starts. A null s adds nothing and gives offset 0.
  auto text = [&](const char* s) -> uint32_t {
    if (!s) return 0;
    uint32_t at = uint32_t(b.size());
    b.insert(b.end(), s, s + std::strlen(s) + 1);
    return at;
  };
  uint32_t v = text(vendor), p = text(product);
  put32(b, 12, v);
  put32(b, 16, p);
  put32(b, 28, bus);
  return b;
}

TEST(DeviceDescriptor, ModelBusAndRemovable) {
  struct Case {
    const char* vendor;
    const char* product;
    uint32_t bus;
    // The model is vendor plus product, with runs of blanks collapsed and ends trimmed. The vendor
    // is dropped when the product already names it, ignoring case. A null or empty vendor leaves
    // only the product.
    std::string model, busName;
  } cases[] = {
      {"WDC", "WDC WD10EZEX-08WN4A0", 11, "WDC WD10EZEX-08WN4A0", "SATA"},  // the product names the vendor
      {"ACME    ", "SSD 870  EVO ", 17, "ACME SSD 870 EVO", "NVMe"},         // blanks collapse
      {"wdc", "WDC Blue", 7, "WDC Blue", "USB"},                            // compared ignoring case
      {nullptr, "  Card  Reader ", 12, "Card Reader", "SD"},
      {"", "X", 99, "X", ""},  // an unknown bus has no name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // Only bus 7 is marked removable here, so the flag is checked in both states.
    winplat::Identity id = winplat::ParseDeviceDescriptor(descriptor(c.vendor, c.product, c.bus, c.bus == 7));
    EXPECT_EQ(id.model, c.model);
    EXPECT_EQ(id.bus, c.busName);
    EXPECT_EQ(id.removable, c.bus == 7);
  }
}

TEST(DeviceDescriptor, TextsOutsideTheAnswerAreNotRead) {
  Bytes b = descriptor("VEND", "PRODUCT", 3, false);
  // At 41 bytes, "VEND" and its NUL fill bytes 36..40 and the product offset 41 equals the
  // answer's length, so only the vendor is read.
  Bytes cut(b.begin(), b.begin() + 41);  // the product text starts at the end
  winplat::Identity id = winplat::ParseDeviceDescriptor(cut);
  EXPECT_EQ(id.model, "VEND");
  EXPECT_EQ(id.bus, "ATA");
  // Without a NUL the text ends with the answer.
  EXPECT_EQ(winplat::ParseDeviceDescriptor(Bytes(b.begin(), b.begin() + 39)).model, "VEN");
  // 35 bytes cannot hold the 36-byte header, so no model is read.
  EXPECT_EQ(winplat::ParseDeviceDescriptor(Bytes(b.begin(), b.begin() + 35)).model, "");
}

TEST(StorageAnswers, FlagsPredictionAndGeometry) {
  // The flag is read from byte 8. An 8-byte answer cannot reach it and gives nullopt rather than
  // false.
  Bytes flag(16);
  flag[8] = 1;
  EXPECT_EQ(winplat::ParsePropertyFlag(flag), true);
  flag[8] = 0;
  EXPECT_EQ(winplat::ParsePropertyFlag(flag), false);
  EXPECT_EQ(winplat::ParsePropertyFlag(Bytes(8, 1)), std::nullopt);

  Bytes predict(516);
  EXPECT_FALSE(winplat::ParsePredictFailure(predict));
  predict[0] = 1;
  EXPECT_TRUE(winplat::ParsePredictFailure(predict));
  EXPECT_FALSE(winplat::ParsePredictFailure(Bytes(3, 1)));

  // The sector size is read from 20 and the 64-bit total size from 24. One byte short of 32 is
  // refused.
  Bytes geo(32);
  put32(geo, 20, 4096);
  put64(geo, 24, 500107862016ull);
  auto g = winplat::ParseGeometry(geo);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->sector, 4096);
  EXPECT_EQ(g->size, 500107862016);
  EXPECT_FALSE(winplat::ParseGeometry(Bytes(31)));
}

TEST(VolumeExtents, InAnswerOrderAndCheckedAgainstTheBuffer) {
  // The count sits at 0, then 24-byte entries start at 8. Each entry holds the disk at +0, the
  // offset at +8 and the length at +16.
  Bytes b(8 + 2 * 24);
  put32(b, 0, 2);
  put32(b, 8, 1);
  put64(b, 16, 1048576);
  put64(b, 24, 1000000000);
  put32(b, 32, 0);
  put64(b, 40, 2048);
  put64(b, 48, 4096);
  auto e = winplat::ParseExtents(b);
  ASSERT_TRUE(e) << e.error().text();
  ASSERT_EQ(e->size(), 2u);
  EXPECT_EQ((*e)[0].disk, 1);
  EXPECT_EQ((*e)[0].offset, 1048576);
  EXPECT_EQ((*e)[0].length, 1000000000);
  EXPECT_EQ((*e)[1].disk, 0);

  // A count of 3 needs 8 + 3 × 24 = 80 bytes, but only 56 are held.
  put32(b, 0, 3);  // claims more than it holds
  EXPECT_EQ(winplat::ParseExtents(b).error().text(), "volume extents: incomplete answer");
  put32(b, 0, 0xFFFFFFFF);
  EXPECT_FALSE(winplat::ParseExtents(b));

  // Each buffer size is four times the one before, starting at 392.
  EXPECT_EQ(winplat::ExtentBufferSizes(), (std::vector<size_t>{392, 1568, 6272, 25088, 100352}));
}

TEST(PropertyQuery, StandardQueryOfAnId) {
  auto q = winplat::PropertyQuery(7);
  EXPECT_EQ(Bytes(q.begin(), q.end()), (Bytes{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// An answer to the NVMe health log request: the descriptor (version and size
// 48) echoes the request, the page follows at 8 + data offset.
Bytes nvmeAnswer(uint8_t fill) {
  Bytes b = winplat::NvmeLogQuery(50);
  put32(b, 0, 48);
  put32(b, 4, 48);
  std::fill(b.begin() + 48, b.end(), fill);
  return b;
}

TEST(NvmeHealthLog, RequestLayout) {
  Bytes q = winplat::NvmeLogQuery(49);
  // The words at 24 and 28 hold the data offset 40 and the page length 512. So the page lies at 8
  // + 40 = 48 and ends at 560.
  ASSERT_EQ(q.size(), 560u);
  Bytes head(q.begin(), q.begin() + 32);
  EXPECT_EQ(head, (Bytes{49, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0, 2, 0, 0}));
  EXPECT_TRUE(std::all_of(q.begin() + 32, q.end(), [](uint8_t x) { return x == 0; }));
}

TEST(NvmeHealthLog, AnswerChecks) {
  Bytes good = nvmeAnswer(0x5A);
  auto page = winplat::ParseNvmeLogAnswer(good, 560);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->size(), 512u);
  EXPECT_EQ((*page)[0], 0x5A);

  // Each case changes one word of a good answer or shortens the returned count. A count of 559
  // stops one byte before the page end. A data offset of 32 puts the page at 40, inside the
  // descriptor. An offset of 48 moves its end to 56 + 512, past 560.
  struct Case {
    const char* why;
    size_t at;
    uint32_t value;
    size_t returned;
  } bad[] = {
      {"short answer", 0, 48, 47},
      {"cut before the page ends", 0, 48, 559},
      {"wrong version", 0, 40, 560},
      {"wrong size", 4, 56, 560},
      {"offset before the data", 24, 32, 560},
      {"page too short", 28, 256, 560},
      {"offset beyond the buffer", 24, 48, 560},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.why);
    Bytes b = good;
    put32(b, c.at, c.value);
    EXPECT_FALSE(winplat::ParseNvmeLogAnswer(b, c.returned));
  }
  // A returned count above the 560-byte buffer is refused, even though its bytes are good.
  EXPECT_FALSE(winplat::ParseNvmeLogAnswer(good, 600));  // more than the buffer
}

TEST(AtaSmart, PassThroughRequestAndAnswer) {
  Bytes q = winplat::AtaSmartQuery();
  // The answer is a 48-byte header followed by a 512-byte block, and the parser returns that
  // block.
  ASSERT_EQ(q.size(), 560u);
  EXPECT_EQ(Bytes(q.begin(), q.begin() + 48),
            (Bytes{48, 0, 3, 0, 0, 0, 0, 0, 0, 2, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0}));

  Bytes a = q;
  EXPECT_FALSE(winplat::ParseAtaSmartAnswer(a, 560));  // no attribute
  // Attribute slots are 12 bytes each after a 2-byte lead, so the fifth slot's id sits at 48 + 2 +
  // 48. The answer is refused while no slot holds an id.
  a[48 + 2 + 12 * 4] = 9;                              // attribute 9 in the fifth slot
  auto data = winplat::ParseAtaSmartAnswer(a, 560);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 512u);
  EXPECT_EQ((*data)[2 + 48], 9);
  // A returned count of 47 does not cover the 48-byte header.
  EXPECT_FALSE(winplat::ParseAtaSmartAnswer(a, 47));
  a[46] |= 1;  // the status register reports an error
  EXPECT_FALSE(winplat::ParseAtaSmartAnswer(a, 560));
}

TEST(AtaSmart, SmartReceiveRequestAndAnswer) {
  auto q = winplat::SmartRcvQuery();
  EXPECT_EQ(Bytes(q.begin(), q.begin() + 13), (Bytes{0, 2, 0, 0, 0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}));
  // The data starts at 16, so a[18] shows up as data[2]. A count of 15 does not reach the data.
  Bytes a(528);
  a[16 + 2] = 5;
  ASSERT_TRUE(winplat::ParseSmartRcvAnswer(a, 528));
  EXPECT_EQ((*winplat::ParseSmartRcvAnswer(a, 528))[2], 5);
  EXPECT_FALSE(winplat::ParseSmartRcvAnswer(a, 15));
  a[4] = 1;  // driver error
  EXPECT_FALSE(winplat::ParseSmartRcvAnswer(a, 528));
}

}  // namespace
