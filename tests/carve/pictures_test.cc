// JPEG, EXIF, PNG and GIF structures that the real encoders do not make:
// marker walks that must stop, entropy bytes that must not end a scan, and
// EXIF times that must not win.
#include <gtest/gtest.h>

#include "base/time.h"
#include "carve/validators.h"
#include "helpers.h"

namespace carve {
namespace {

using carvetest::Writer;

// The big-endian length counts its own two bytes plus the payload, but not the marker.
Writer& segment(Writer& w, uint8_t marker, const std::vector<uint8_t>& payload) {
  return w.u8(0xFF).u8(marker).u16be(uint16_t(payload.size() + 2)).bytes(payload);
}

const std::vector<uint8_t> kJfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
// One component, spectral range 0 to 0x3F, and no approximation bits.
const std::vector<uint8_t> kScanHeader = {1, 1, 0, 0, 0x3F, 0};

// SOI, APP0, optional APP1, SOS, the entropy bytes, and EOI when asked.
std::vector<uint8_t> jpegOf(const std::vector<uint8_t>& entropy, const std::vector<uint8_t>& app1 = {},
                            bool eoi = true) {
  Writer w;
  w.bytes({0xFF, 0xD8});
  segment(w, 0xE0, kJfif);
  if (!app1.empty()) segment(w, 0xE1, app1);
  segment(w, 0xDA, kScanHeader);
  w.bytes(entropy);
  if (eoi) w.bytes({0xFF, 0xD9});
  return w.b;
}

// Only FF D9 may end the scan: a stuffed FF 00, an FF D3 restart marker and FF FF fill bytes must
// all be passed over, so the size covers the whole file.
TEST(Jpeg, EntropyBytesThatDoNotEndTheScan) {
  // FF 00 (a stuffed byte), a restart marker, and fill bytes before EOI.
  std::vector<uint8_t> entropy = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56, 0xFF, 0xFF};
  auto file = jpegOf(entropy);
  EXPECT_EQ(carvetest::SizeAt0(file), int64_t(file.size()));

  // A second scan after the first one's data.
  Writer two;
  // The first scan has no EOI; a second SOS follows its data, and the size must reach the final
  // EOI.
  two.b = jpegOf({1, 2, 3}, {}, false);
  segment(two, 0xDA, kScanHeader);
  two.bytes({4, 5, 0xFF, 0x00}).bytes({0xFF, 0xD9});
  EXPECT_EQ(carvetest::SizeAt0(two.b), int64_t(two.size()));
}

TEST(Jpeg, WalksThatGiveNoHit) {
  // An EOI reached before any SOS gives no hit.
  Writer noScan;  // EOI before any scan
  noScan.bytes({0xFF, 0xD8});
  segment(noScan, 0xE0, kJfif).bytes({0xFF, 0xD9});
  EXPECT_EQ(carvetest::SizeAt0(noScan.b), 0);

  Writer big;  // header segments beyond 4 MiB before the first scan
  big.bytes({0xFF, 0xD8});
  // Each segment is 65533 payload bytes, the largest a 16-bit length allows, plus 4 header bytes;
  // 65*65537 = 4,259,905 exceeds 4 MiB.
  for (int i = 0; i < 65; i++) segment(big, 0xE2, std::vector<uint8_t>(65533, 0x11));
  segment(big, 0xDA, kScanHeader).bytes({1, 2, 0xFF, 0xD9});
  EXPECT_EQ(carvetest::SizeAt0(big.b), 0);

  // FF D8 FF E0 inside the entropy data starts a new image, and the first image gives no hit.
  auto restarted = jpegOf({1, 2, 0xFF, 0xD8, 0xFF, 0xE0});  // a new image starts inside
  EXPECT_EQ(carvetest::SizeAt0(restarted), 0);

  // Without EOI the scan runs into the 4096 zero bytes that CarveAt0 appends.
  auto unfinished = jpegOf({1, 2, 3, 4}, {}, false);  // data runs into zeros
  EXPECT_EQ(carvetest::SizeAt0(unfinished), 0);

  // A segment length of 1 is smaller than its own two-byte length field.
  Writer shortLength;
  shortLength.bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01});
  EXPECT_EQ(carvetest::SizeAt0(shortLength.b), 0);
}

// An APP1 payload: "Exif" 00 00, then a TIFF block in the given byte order
// with IFD0 (Model, DateTime, Exif pointer) and an Exif IFD (DateTimeOriginal).
std::vector<uint8_t> exifBlock(bool little, const std::string& model, const std::string& dateTime,
                               const std::string& original) {
  Writer t;
  auto u16 = [&](uint16_t v) { little ? t.u16le(v) : t.u16be(v); };
  auto u32 = [&](uint32_t v) { little ? t.u32le(v) : t.u32be(v); };
  // Offsets are relative to the TIFF header: IFD0 at 8 holds 3 entries (2+36+4 = 42 bytes), so the
  // Exif IFD sits at 50; it holds 1 entry (18 bytes), so the string data starts at 68.
  const uint32_t ifd0 = 8, exifIfd = ifd0 + 2 + 3 * 12 + 4, data = exifIfd + 2 + 12 + 4;
  // The strings sit at fixed slots 68, 132 and 164, so model must stay under 64 bytes and dateTime
  // under 32 with their NULs, or the later pads fall behind and the offsets go wrong.
  const uint32_t modelAt = data, timeAt = data + 64, originalAt = data + 96;
  t.text(little ? "II" : "MM");
  u16(42);
  u32(ifd0);
  auto entry = [&](uint16_t tag, uint16_t type, const std::string& s, uint32_t at) {
    u16(tag);
    u16(type);
    u32(uint32_t(s.size() + 1));
    // ASCII counts include the NUL; up to 4 bytes are stored inline in the value field and
    // zero-padded, and longer ones store the offset `at`.
    if (s.size() + 1 <= 4) {
      t.text(s).zeros(4 - s.size());
    } else {
      u32(at);
    }
  };
  u16(3);
  entry(0x0110, 2, model, modelAt);
  entry(0x0132, 2, dateTime, timeAt);
  // Tag 0x8769 with type LONG and count 1 points at the Exif IFD.
  u16(0x8769), u16(4), u32(1), u32(exifIfd);
  // A zero next-IFD offset ends the chain.
  u32(0);
  u16(1);
  entry(0x9003, 2, original, originalAt);
  u32(0);
  t.pad(modelAt).text(model).u8(0).pad(timeAt).text(dateTime).u8(0);
  t.pad(originalAt).text(original).u8(0);
  Writer p;
  p.text(std::string_view("Exif\0\0", 6)).bytes(t.b);
  return p.b;
}

// Results are compared through local civil time, and a zero time prints as "zero".
std::string localText(base::Time t) {
  if (t.IsZero()) return "zero";
  base::Civil c = base::LocalCivil(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", int(c.year), c.month, c.day,
                c.hour, c.min, c.sec);
  return buf;
}

// DateTimeOriginal wins when valid. An all-zero value, or 1990 (before the 1995 lower bound tested
// below), falls back to DateTime. The model is trimmed. If neither time is valid the result is
// zero; 2023 is not a leap year.
TEST(Exif, CaptureTimeAndModel) {
  struct Case {
    bool little;
    std::string model, dateTime, original, wantModel, wantTime;
  } cases[] = {
      {true, "Velmar X", "2019:01:02 03:04:05", "2021:07:04 13:22:10", "Velmar X", "2021-07-04 13:22:10"},
      {false, "Velmar X", "2019:01:02 03:04:05", "2021:07:04 13:22:10", "Velmar X", "2021-07-04 13:22:10"},
      {true, "A1", "2019:01:02 03:04:05", "0000:00:00 00:00:00", "A1", "2019-01-02 03:04:05"},
      {false, "  Padded  ", "2019:01:02 03:04:05", "1990:05:05 10:10:10", "Padded", "2019-01-02 03:04:05"},
      {true, "", "garbage", "2023:02:29 10:00:00", "", "zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + c.original);
    auto h = carvetest::CarveAt0(jpegOf({1, 2, 3}, exifBlock(c.little, c.model, c.dateTime, c.original)));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Model, c.wantModel);
    EXPECT_EQ(localText(h->Taken), c.wantTime);
  }
}

// Each spoiled EXIF block still leaves a hit covering the whole file. b[6] is the first byte-order
// byte after the six-byte "Exif" prefix, b[10..11] are the low bytes of the IFD0 offset, and
// b[14..15] are IFD0's entry count.
TEST(Exif, ABrokenBlockNeverCostsThePicture) {
  auto good = exifBlock(true, "Velmar X", "2019:01:02 03:04:05", "2021:07:04 13:22:10");
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
  } cases[] = {
      {"byte order", [](auto& b) { b[6] = 'X'; }},
      {"IFD0 offset beyond the block", [](auto& b) { b[10] = 0xFF, b[11] = 0xFF; }},
      {"entry count beyond the block", [](auto& b) { b[14] = 0xFF, b[15] = 0xFF; }},
      {"cut short", [](auto& b) { b.resize(20); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto app1 = good;
    c.spoil(app1);
    auto file = jpegOf({1, 2, 3}, app1);
    auto h = carvetest::CarveAt0(file);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Size, int64_t(file.size()));
  }
}

// The accepted form is exactly "YYYY:MM:DD HH:MM:SS" with years 1995 to 2100, real calendar days
// including leap days, and hours below 24.
TEST(Exif, DateForm) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"2021:07:04 13:22:10", true},  {"1995:01:01 00:00:00", true},
      {"2100:12:31 23:59:59", true},  {"1994:12:31 23:59:59", false},
      {"2101:01:01 00:00:00", false}, {"2021:02:29 10:00:00", false},
      {"2024:02:29 10:00:00", true},  {"2021-07-04 13:22:10", false},
      {"2021:07:04 24:00:00", false}, {"2021:07:04 13:22:10Z", false},
      {"2021:7:04 13:22:10", false},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!exifDate(c.text).IsZero(), c.valid) << c.text;
  EXPECT_EQ(localText(exifDate("2021:07:04 13:22:10")), "2021-07-04 13:22:10");
}

// The chunk is length, type, n bytes of data, then a fixed CRC value; the good file below still
// carves in full with it.
std::vector<uint8_t> chunk(const char* type, size_t n) {
  Writer w;
  w.u32be(uint32_t(n)).text(type).fill(n, 0x5A).u32be(0x12345678);
  return w.b;
}

TEST(Png, ChunkWalk) {
  const std::vector<uint8_t> sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto png = [&](std::initializer_list<std::vector<uint8_t>> chunks) {
    Writer w;
    w.bytes(sig);
    for (auto& c : chunks) w.bytes(c);
    return w.b;
  };
  // 8 + (12+13) + (12+20) + (12+100) + 12 = 189 bytes, all carved.
  auto good = png({chunk("IHDR", 13), chunk("tEXt", 20), chunk("IDAT", 100), chunk("IEND", 0)});
  EXPECT_EQ(carvetest::SizeAt0(good), int64_t(good.size()));
  // A PNG must start with IHDR, must not hold the unknown "IDA1" type, and must end with IEND;
  // otherwise there is no hit.
  EXPECT_EQ(carvetest::SizeAt0(png({chunk("IDAT", 10), chunk("IEND", 0)})), 0);
  EXPECT_EQ(carvetest::SizeAt0(png({chunk("IHDR", 13), chunk("IDA1", 10), chunk("IEND", 0)})), 0);
  EXPECT_EQ(carvetest::SizeAt0(png({chunk("IHDR", 13), chunk("IDAT", 10)})), 0);
  Writer huge;
  // An IDAT length of 67108865 (64 MiB + 1) gives no hit, even before any data follows.
  huge.bytes(png({chunk("IHDR", 13)})).u32be(67108865).text("IDAT");
  EXPECT_EQ(carvetest::SizeAt0(huge.b), 0);
}

TEST(Gif, BlockWalk) {
  auto gifOf = [](uint8_t flags, size_t table, bool trailer) {
    Writer w;
    // The flags byte decides the global table: top bit set and size bits 7 give 2^(7+1) = 256
    // colours, or 768 bytes.
    w.text("GIF89a").u16le(16).u16le(16).u8(flags).u8(0).u8(0).fill(table, 0x33);
    w.bytes({'!', 0xF9, 4, 1, 0, 0, 0, 0});                 // graphic control extension
    // Descriptor flags 0x81 give a local table of 2^(1+1) = 4 colours, 12 bytes.
    w.u8(',').u16le(0).u16le(0).u16le(16).u16le(16).u8(0x81).fill(12, 0x44);  // local table of 4
    // LZW minimum code size 2, then sub-blocks of 3 and 255 bytes, and a zero-length block ending
    // the image.
    w.u8(2).u8(3).bytes({1, 2, 3}).u8(255).fill(255, 0x77).u8(0);
    if (trailer) w.u8(';');
    return w.b;
  };
  auto big = gifOf(0x87, 768, true);  // a global table of 256 colours
  EXPECT_EQ(carvetest::SizeAt0(big), int64_t(big.size()));
  // Without the top flag bit there is no table, whatever the size bits say.
  auto none = gifOf(0x07, 0, true);  // the size bits alone mean no table
  EXPECT_EQ(carvetest::SizeAt0(none), int64_t(none.size()));
  EXPECT_EQ(carvetest::SizeAt0(gifOf(0x87, 768, false)), 0);
  // With the trailer missing, or the table one byte short so the block walk is misaligned, there
  // is no hit.
  EXPECT_EQ(carvetest::SizeAt0(gifOf(0x87, 767, true)), 0);
}

}  // namespace
}  // namespace carve
