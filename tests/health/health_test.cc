/*
 * Tests the drive health readers. NVMe parses a 512-byte health log page and ATA parses a SMART
 * attribute table, each into a vol::Health with Status, Life, Temp, Hours and plain-language
 * Problems. Builders write little-endian fields at their standard offsets, so each case changes
 * only what it tests. A predicted-failure flag puts kPredictText first and makes the status bad,
 * while pages that are too short or hold no data give no result. The last test covers Failed and
 * the helpers newHealth, problem and worn.
 */
#include "health/health.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low n bytes of v at off, least significant first; for example, 310 with n=2 gives
// 0x36 then 0x01.
void putLE(Bytes& b, size_t off, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; i++) b[off + i] = uint8_t(v >> (8 * i));
}

// Offsets follow the NVMe health log: critical warning bits at 0, temperature in kelvin at 1,
// available spare at 3, spare threshold at 4, percentage used at 5, data units written at 48,
// power-on hours at 128 and media errors at 160. The defaults make a healthy page: 310 K, full
// spare and 3% used.
struct NvmePage {
  uint8_t crit = 0;
  uint16_t kelvin = 310;
  uint8_t spare = 100;
  uint8_t threshold = 10;
  uint8_t used = 3;
  uint64_t units = 0, hours = 0, errors = 0;
  Bytes bytes() const {
    Bytes b(512, 0);
    b[0] = crit;
    putLE(b, 1, kelvin, 2);
    b[3] = spare;
    b[4] = threshold;
    b[5] = used;
    // Only the low 8 bytes of each 16-byte counter are written; the upper bytes stay zero unless a
    // test pokes them.
    putLE(b, 48, units, 8);
    putLE(b, 128, hours, 8);
    putLE(b, 160, errors, 8);
    return b;
  }
};

struct NvmeCase {
  const char* name;
  NvmePage page;
  std::string status;
  int life;
  std::vector<std::string> problems;
};

TEST(NVMe, Findings) {
  NvmePage worn95;
  worn95.used = 95;
  NvmePage hot;
  hot.crit = 0x02;
  hot.errors = 3;
  NvmePage spare;
  spare.crit = 0x01;
  spare.spare = 4;
  spare.threshold = 10;
  // Sets all five critical warning bits. The expected problems follow a fixed order that is not
  // bit order, and the spare text reports the spare field (100), not the bit.
  NvmePage allBits;
  allBits.crit = 0x1f;
  allBits.errors = 1;
  NvmePage usedUp;
  usedUp.used = 130;
  NvmePage manyErrors;
  // Five million media errors appear as 1000000 in the text, so the count shown in the message is
  // capped.
  manyErrors.errors = 5'000'000;

  // Life is 100 minus percentage used, floored at 0: the default 3 gives 97, 95 gives 5 and 130
  // gives 0. The spare warning bit alone makes the status bad, while temperature, media errors and
  // wear give caution.
  const std::vector<NvmeCase> cases = {
      {"healthy", NvmePage{}, "good", 97, {}},
      {"worn 95", worn95, "caution", 5, {"It has used 95% of the writes it was built for"}},
      {"temperature and media errors",
       hot,
       "caution",
       97,
       {"It is running too hot or too cold", "3 data errors were found that the SSD could not correct"}},
      {"spare below threshold",
       spare,
       "bad",
       97,
       {"Its spare blocks are almost used up (4% left, the limit is 10%)"}},
      {"every warning bit, in order",
       allBits,
       "bad",
       97,
       {"The SSD has switched itself to read-only: it can no longer store data safely",
        "The SSD reports that its reliability is degraded (too many media errors)",
        "Its spare blocks are almost used up (100% left, the limit is 10%)",
        "Its backup power for unsaved data has failed", "It is running too hot or too cold",
        "1 data error was found that the SSD could not correct"}},
      {"used beyond its rating",
       usedUp,
       "caution",
       0,
       {"It has used up all the writes it was built for: it may still work, but it can fail at any time"}},
      {"error count capped in the text",
       manyErrors,
       "caution",
       97,
       {"1000000 data errors were found that the SSD could not correct"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = c.page.bytes();
    // The second argument is the predicted-failure flag; it is off here, so only the page drives
    // the findings.
    auto h = health::NVMe(b, false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Status, c.status);
    EXPECT_EQ(h->Life, c.life);
    EXPECT_EQ(h->Problems, c.problems);
    EXPECT_EQ(h->From, "NVMe");
  }
}

TEST(NVMe, PredictionComesFirstAndIsBad) {
  NvmePage p;
  p.crit = 0x02;
  Bytes b = p.bytes();
  // With the prediction set, a page whose only warning is temperature still becomes bad, and the
  // prediction text comes before the temperature problem.
  auto h = health::NVMe(b, true);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Status, "bad");
  ASSERT_EQ(h->Problems.size(), 2u);
  EXPECT_EQ(h->Problems[0], health::kPredictText);
}

TEST(NVMe, Numbers) {
  NvmePage p;
  p.kelvin = 318;
  p.spare = 87;
  p.units = 1000;
  p.hours = 4321;
  Bytes b = p.bytes();
  auto h = health::NVMe(b, false);
  ASSERT_TRUE(h);
  // Temp is kelvin minus 273, so 318 gives 45. Written counts data units of 1000 blocks of 512
  // bytes, so 1000 units give 512,000,000 bytes.
  EXPECT_EQ(h->Temp, 45);
  EXPECT_EQ(h->Spare, 87);
  EXPECT_EQ(h->Written, 512'000'000);
  EXPECT_EQ(h->Hours, 4321);
}

TEST(NVMe, OutOfRangeNumbersStayUnknown) {
  struct Case {
    const char* name;
    int kelvin;
    int spare;
    std::vector<std::pair<size_t, uint8_t>> poke;
    int temp, sp;
    int64_t written, hours;
  };
  const int64_t kBig = 18'014'398'509'481;
  // Each case sets a value the reader rejects and expects -1 for it. 200 K and 400 K leave Temp
  // unknown, and a spare of 101 leaves Spare unknown. A set bit in the hours counter's upper half
  // or in the top bit of its low half makes Hours unknown, and so does an hours count of a
  // million. The default 300 K and spare 50 give 27 and 50.
  const std::vector<Case> cases = {
      {"cold sensor", 200, 101, {}, -1, -1, 0, 0},
      {"hot sensor", 400, 100, {}, -1, 100, 0, 0},
      {"written overflows", 300, 50, {{48, uint8_t(kBig)}, {49, uint8_t(kBig >> 8)}, {50, uint8_t(kBig >> 16)},
                                       {51, uint8_t(kBig >> 24)}, {52, uint8_t(kBig >> 32)}, {53, uint8_t(kBig >> 40)}},
       27, 50, -1, 0},
      {"high half of a counter set", 300, 50, {{128 + 8, 1}}, 27, 50, 0, -1},
      {"top bit of the low half set", 300, 50, {{128 + 7, 0x80}}, 27, 50, 0, -1},
      {"hours of a million", 300, 50, {{128, 0x40}, {129, 0x42}, {130, 0x0f}}, 27, 50, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NvmePage p;
    p.kelvin = uint16_t(c.kelvin);
    p.spare = uint8_t(c.spare);
    Bytes b = p.bytes();
    // Pokes overwrite single bytes after the page is built, reaching the counter bytes the builder
    // leaves zero.
    for (auto [off, v] : c.poke) b[off] = v;
    auto h = health::NVMe(b, false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Temp, c.temp);
    EXPECT_EQ(h->Spare, c.sp);
    EXPECT_EQ(h->Written, c.written);
    EXPECT_EQ(h->Hours, c.hours);
  }
}

TEST(NVMe, EmptyOrShortPagesGiveNothing) {
  Bytes zero(512, 0);
  Bytes ff(512, 0xff);
  NvmePage p;
  Bytes shortPage = p.bytes();
  shortPage.resize(511);
  // An all-zero page, even with the prediction set, an all-0xFF page and any page shorter than 512
  // bytes all give no Health.
  EXPECT_FALSE(health::NVMe(zero, true));
  EXPECT_FALSE(health::NVMe(ff, false));
  EXPECT_FALSE(health::NVMe(shortPage, false));
  EXPECT_FALSE(health::NVMe({}, false));
  // Zero warnings and values but a temperature is a real page.
  Bytes onlyTemp(512, 0);
  // Sets the temperature to 300 K, so the page has content and is read even though every other
  // field is zero.
  onlyTemp[1] = 0x2c;
  onlyTemp[2] = 0x01;
  EXPECT_TRUE(health::NVMe(onlyTemp, false));
}

// One SMART attribute: its id, its normalized current value and its raw counter.
struct AtaAttr {
  uint8_t id;
  uint8_t cur;
  uint64_t raw;
};

// Lays out SMART data as a 2-byte header followed by 12-byte entries. Each entry has the id at 0,
// the current and worst values at 3 and 4, and a 6-byte raw value at 5. Entry i starts at 2 +
// 12*i.
Bytes ataData(const std::vector<AtaAttr>& attrs, size_t size = 512) {
  Bytes b(size, 0);
  for (size_t i = 0; i < attrs.size(); i++) {
    size_t off = 2 + 12 * i;
    b[off] = attrs[i].id;
    b[off + 3] = attrs[i].cur;
    b[off + 4] = attrs[i].cur;
    putLE(b, off + 5, attrs[i].raw, 6);
  }
  return b;
}

struct AtaCase {
  const char* name;
  std::vector<AtaAttr> attrs;
  bool ssd;
  std::string status;
  int life;
  std::vector<std::string> problems;
};

TEST(ATA, Findings) {
  // HDDs and SSDs get different words: sectors versus blocks. Counts use the low 32 bits of raw,
  // so 0x100000000 counts as 0 and is no problem. On an SSD, Life is a wear attribute's normalized
  // value, so 8 means 92% used; 231 at 150 is outside 0..100, so the 60 of attribute 202 is used.
  // An HDD ignores these and keeps Life at -1, and for a repeated id the later entry wins.
  const std::vector<AtaCase> cases = {
      {"healthy disk", {{9, 100, 1234}, {194, 100, 35}}, false, "good", -1, {}},
      {"HDD with reallocated and pending sectors",
       {{5, 100, 1}, {197, 100, 2}},
       false,
       "caution",
       -1,
       {"1 damaged sector was replaced by spare ones", "2 sectors cannot be read right now and wait to be replaced"}},
      {"SSD words",
       {{5, 100, 3}, {197, 100, 1}, {198, 100, 1}},
       true,
       "caution",
       -1,
       {"3 damaged blocks were replaced by spare ones", "1 block cannot be read right now and waits to be replaced",
        "1 block could not be read at all during the drive's own check"}},
      {"offline uncorrectable, HDD",
       {{198, 100, 7}},
       false,
       "caution",
       -1,
       {"7 sectors could not be read at all during the drive's own check"}},
      {"counts use the low 32 bits of the raw value", {{5, 100, 0x100000000ull}}, false, "good", -1, {}},
      {"SSD worn out", {{231, 8, 0}}, true, "caution", 8, {"It has used 92% of the writes it was built for"}},
      {"SSD life from the first attribute within 0..100", {{231, 150, 0}, {202, 60, 0}}, true, "good", 60, {}},
      {"SSD at zero life",
       {{177, 0, 0}},
       true,
       "caution",
       0,
       {"It has used up all the writes it was built for: it may still work, but it can fail at any time"}},
      {"HDD ignores life attributes", {{231, 5, 0}}, false, "good", -1, {}},
      {"later entry with the same id wins", {{5, 100, 4}, {5, 100, 0}}, false, "good", -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = ataData(c.attrs);
    auto h = health::ATA(b, c.ssd, false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Status, c.status);
    EXPECT_EQ(h->Life, c.life);
    EXPECT_EQ(h->Problems, c.problems);
    EXPECT_EQ(h->From, "ATA");
  }
}

TEST(ATA, HoursAndTemperature) {
  struct Case {
    const char* name;
    std::vector<AtaAttr> attrs;
    int temp;
    int64_t hours;
  };
  // Temperature is the low byte of attribute 194's raw value, so 0x00230028 gives 0x28, which is
  // 40. When that byte is 0, attribute 190 is used instead, and 100 or more is unknown. Hours use
  // the low 32 bits of attribute 9, so 0x0001000000000010 gives 16, while 200,000 is out of range.
  // A missing attribute leaves -1.
  const std::vector<Case> cases = {
      {"plain", {{9, 100, 5000}, {194, 100, 0x00230028}}, 40, 5000},
      {"hours only from the low 32 bits", {{9, 100, 0x0001000000000010ull}}, -1, 16},
      {"hours at the limit", {{9, 100, 200'000}}, -1, -1},
      {"temperature low byte zero falls to 190", {{194, 100, 0x100}, {190, 100, 33}}, 33, -1},
      {"temperature of 100 or more is unknown", {{194, 100, 100}, {190, 100, 0}}, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = ataData(c.attrs);
    auto h = health::ATA(b, false, false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Temp, c.temp);
    EXPECT_EQ(h->Hours, c.hours);
  }
}

TEST(ATA, PredictionAndEmptyData) {
  Bytes b = ataData({{5, 100, 1}});
  auto h = health::ATA(b, false, true);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Status, "bad");
  EXPECT_EQ(h->Problems.front(), health::kPredictText);

  // An all-zero table gives nothing, even with the prediction set. The whole 30-entry table must
  // fit in 2 + 12*30 = 362 bytes, so 361 bytes fail even though the single attribute fits.
  EXPECT_FALSE(health::ATA(ataData({}), false, true));
  EXPECT_FALSE(health::ATA(ataData({{5, 100, 1}}, 361), false, false));
  EXPECT_TRUE(health::ATA(ataData({{5, 100, 1}}, 362), false, false));
  // The 30th entry is the last one read; a 31st slot is not an attribute.
  Bytes last(512, 0);
  // Slot 29 starts at 2 + 12*29 = 350, and an id there is read. An id at slot 30, byte 362, lies
  // outside the table, so the data counts as empty.
  last[2 + 12 * 29] = 9;
  EXPECT_TRUE(health::ATA(last, false, false));
  Bytes beyond(512, 0);
  beyond[2 + 12 * 30] = 9;
  EXPECT_FALSE(health::ATA(beyond, false, false));
}

TEST(Health, FailedAndStatusOrder) {
  // Failed is the result when only the prediction is known: bad, no source, only kPredictText, and
  // Life and Hours unknown.
  vol::Health f = health::Failed();
  EXPECT_EQ(f.Status, "bad");
  EXPECT_EQ(f.From, "");
  EXPECT_EQ(f.Problems, std::vector<std::string>{std::string(health::kPredictText)});
  EXPECT_EQ(f.Life, -1);
  EXPECT_EQ(f.Hours, -1);

  vol::Health h = health::newHealth("ATA");
  // problem raises Status to the worse of the current level and the given one.
  health::problem(h, "bad", "x");
  health::problem(h, "caution", "y");
  EXPECT_EQ(h.Status, "bad");  // caution never lowers bad

  vol::Health w = health::newHealth("NVMe");
  w.Life = 11;
  // Life 11 with 89% used adds nothing, while Life 10 with 90% used adds one problem and sets
  // caution.
  health::worn(w, 89);
  EXPECT_TRUE(w.Problems.empty());
  w.Life = 10;
  health::worn(w, 90);
  EXPECT_EQ(w.Status, "caution");
  EXPECT_EQ(w.Problems.size(), 1u);
}

}  // namespace
