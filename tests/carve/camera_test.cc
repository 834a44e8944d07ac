// TIFF-based raw files and the stores photo editors and phones keep: how a
// raw file is told apart where no tool writes one, walks that must stop or
// give no hit, and real files whose headers were changed the way damage or
// old writers change them.
#include <gtest/gtest.h>

#include "carve/validators.h"
#include "corpus.h"
#include "helpers.h"

namespace carve {
namespace {

using carvetest::Writer;

struct Tag {
  uint16_t tag, type;
  uint32_t count, value;
  std::string text = {};  // an ASCII value stored after the IFD
};

// A little-endian TIFF: the header (its first four bytes given), IFD0 at 8
// with the tags, the texts after it, then `data` bytes of strip data that
// StripOffsets and StripByteCounts point to. next: IFD0's next-IFD offset.
std::vector<uint8_t> tiffOf(std::string_view magic, std::vector<Tag> tags, uint32_t data = 200,
                            uint32_t next = 0) {
  const uint32_t ifdEnd = 8 + 2 + 12 * uint32_t(tags.size() + 2) + 4;
  uint32_t at = ifdEnd;
  for (Tag& t : tags)
    if (!t.text.empty()) {
      if (t.text.size() % 2 == 0) t.text += ' ';  // values start on even offsets
      t.count = uint32_t(t.text.size() + 1);
      t.value = at;
      at += t.count;
    }
  tags.push_back({0x0111, 4, 1, at});
  tags.push_back({0x0117, 4, 1, data});
  std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
  Writer w;
  w.text(magic).u32le(8).u16le(uint16_t(tags.size()));
  for (const Tag& t : tags) w.u16le(t.tag).u16le(t.type).u32le(t.count).u32le(t.value);
  w.u32le(next);
  for (const Tag& t : tags)
    if (!t.text.empty()) w.text(t.text).u8(0);
  return w.fill(data, 0x5A).b;
}

constexpr std::string_view kII = {"II*\0", 4};

TEST(Tiff, ExtensionByMarkAndMaker) {
  const Tag sub{0x014A, 4, 1, 8};  // a SubIFD (here IFD0 itself: visited once)
  const Tag reduced{0x00FE, 4, 1, 1};
  struct Case {
    std::string_view magic;
    std::vector<Tag> tags;
    std::string ext;
  } cases[] = {
      {kII, {}, "tif"},
      {"IIRO", {}, "orf"},
      {{"IIU\0", 4}, {}, "rw2"},
      {kII, {{0xC612, 1, 4, 0x00000101}}, "dng"},
      {kII, {{0x010F, 2, 0, 0, "SONY"}, sub}, "arw"},
      {kII, {{0x010F, 2, 0, 0, "NIKON CORPORATION"}, reduced}, "nef"},
      {kII, {{0x010F, 2, 0, 0, "NIKON CORPORATION"}}, "tif"},  // a scan, not a raw file
      {kII, {{0x010F, 2, 0, 0, "PENTAX Corporation"}}, "pef"},
      {kII, {{0x010F, 2, 0, 0, "Canon"}}, "tif"},  // no "CR" mark after the header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext + " " + std::string(c.magic.substr(0, 2)));
    auto file = tiffOf(c.magic, c.tags);
    auto hit = carvetest::CarveAt0(file);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->Ext, c.ext);
    EXPECT_EQ(hit->Size, int64_t(file.size()));
  }
}

TEST(Tiff, WalksThatStopOrGiveNoHit) {
  auto file = tiffOf(kII, {{0x0100, 3, 1, 16}});
  // IFD0 names itself as the next IFD: the walk ends, the size stays.
  auto loop = tiffOf(kII, {{0x0100, 3, 1, 16}}, 200, 8);
  EXPECT_EQ(carvetest::SizeAt0(loop), int64_t(loop.size()));

  // Strip data that runs past the end of the device.
  auto past = tiffOf(kII, {{0x0100, 3, 1, 16}}, 200);
  past.resize(past.size() - 100);
  EXPECT_EQ(carvetest::SizeAt0(past, 0), 0);

  // An IFD0 with no entries, or with entries of no known type.
  Writer empty;
  empty.text(kII).u32le(8).u16le(0).u32le(0).fill(100, 0x11);
  EXPECT_EQ(carvetest::SizeAt0(empty.b), 0);
  auto badTypes = file;
  for (size_t e = 10; e + 12 <= 10 + 12 * 3; e += 12) badTypes[e + 2] = 0x77;
  EXPECT_EQ(carvetest::SizeAt0(badTypes), 0);

  // An IFD0 that lies beyond the device.
  Writer far;
  far.text(kII).u32le(1 << 30).fill(100, 0x11);
  EXPECT_EQ(carvetest::SizeAt0(far.b), 0);
}

TEST(Tiff, NamedByItsExifTexts) {
  auto file = tiffOf(kII, {{0x010F, 2, 0, 0, "Canon"}, {0x0110, 2, 0, 0, "Test Body"},
                           {0x0132, 2, 0, 0, "2019:03:04 05:06:07"}});
  auto hit = carvetest::CarveAt0(file);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Model, "Test Body");
  EXPECT_FALSE(hit->Taken.IsZero());
}

// A real file with some bytes changed.
std::vector<uint8_t> patched(const char* name, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  auto b = carvetest::CorpusFile(name);
  for (auto [at, v] : bytes) b[at] = v;
  return b;
}

TEST(Tiff, PanasonicSensorDataOfUnknownLength) {
  // The suite's sample had its sensor data replaced by a short text and
  // its strip offset unset: the file is found and named, and ends where
  // its stated parts end, at the start of that data.
  const auto rw2 = carvetest::CorpusFile("camera.rw2");
  auto hit = carvetest::CarveAt0(rw2);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Ext, "rw2");
  EXPECT_EQ(hit->Model, "DMC-LX3");
  const uint8_t* raw = rw2.data() + rw2.size() - 22;
  EXPECT_EQ(std::string(raw, raw + 22), "<Dummy raw image data>");
  EXPECT_EQ(hit->Size, int64_t(rw2.size()) - 22);
}

TEST(Stores, HeadersThatGiveNoHit) {
  const auto db = carvetest::CorpusFile("messages.sqlite");
  EXPECT_EQ(carvetest::SizeAt0(db), int64_t(db.size()));
  // The page count was written at another change than the last one.
  EXPECT_EQ(carvetest::SizeAt0(patched("messages.sqlite", {{95, uint8_t(db[95] + 1)}})), 0);
  EXPECT_EQ(carvetest::SizeAt0(patched("messages.sqlite", {{16, 0x03}, {17, 0x00}})), 0);  // page size 768

  const auto big = carvetest::CorpusFile("big-pages.sqlite");  // its page size field says 1
  EXPECT_EQ(big[16] * 256 + big[17], 1);
  EXPECT_EQ(carvetest::SizeAt0(big), int64_t(big.size()));

  const auto psd = carvetest::CorpusFile("picture.psd");
  EXPECT_EQ(carvetest::SizeAt0(psd), int64_t(psd.size()));
  EXPECT_EQ(carvetest::SizeAt0(patched("picture.psd", {{4, 3}})), 0);    // version 3
  EXPECT_EQ(carvetest::SizeAt0(patched("picture.psd", {{12, 0}, {13, 0}})), 0);  // no channels

  // RAF without its JPEG preview.
  const auto raf = carvetest::CorpusFile("camera.raf");
  const size_t jpeg = size_t(raf[84]) << 24 | size_t(raf[85]) << 16 | size_t(raf[86]) << 8 | raf[87];
  EXPECT_EQ(carvetest::SizeAt0(patched("camera.raf", {{jpeg, 0}})), 0);
}

TEST(Stores, PackedRowsLongerThanARowCanPack) {
  // The first row-length entry of the packed merged image, found by walking
  // the three sections after the 26-byte header.
  auto psd = carvetest::CorpusFile("picture.psd");
  auto be32 = [&](size_t at) {
    return size_t(psd[at]) << 24 | size_t(psd[at + 1]) << 16 | size_t(psd[at + 2]) << 8 | psd[at + 3];
  };
  size_t pos = 26;
  for (int i = 0; i < 3; i++) pos += 4 + be32(pos);
  ASSERT_EQ(psd[pos] * 256 + psd[pos + 1], 1) << "not packed";
  psd[pos + 2] = 0x7F;  // far beyond twice a row
  EXPECT_EQ(carvetest::SizeAt0(psd), 0);
}

}  // namespace
}  // namespace carve
