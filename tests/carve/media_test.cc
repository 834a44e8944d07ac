// ISO media boxes, MP3 frame chains and Matroska elements built by hand for
// the cases the encoders do not make.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/box.h"
#include "carve/mp3.h"
#include "carve/validators.h"
#include "helpers.h"

namespace carve {
namespace {

using carvetest::Writer;

// Writes a 32-bit big-endian size, the four-character type, then size-8 bytes of 0x21, so the box
// is exactly `size` bytes long; a size below 8 would wrap the fill count.
Writer& box(Writer& w, const char* type, uint32_t size) {
  return w.u32be(size).text(type).fill(size - 8, 0x21);
}

// The header is size, "ftyp", the brand and a zero minor version, 16 bytes in all, then size-16
// bytes of 'i'; the default 24 leaves 8 filler bytes.
std::vector<uint8_t> ftypWith(const char* brand, uint32_t size = 24) {
  Writer w;
  w.u32be(size).text("ftyp").text(brand).u32be(0).fill(size - 16, 'i');
  return w.b;
}

// Each brand must carve with its own extension; an unlisted brand such as "XYZ!" still carves, as
// mp4.
TEST(IsoMedia, BrandsAndBoxes) {
  struct Case {
    const char* brand;
    const char* ext;
  } brands[] = {{"isom", "mp4"}, {"qt  ", "mov"}, {"3gp5", "3gp"}, {"3g2a", "3gp"},
                {"heic", "heic"}, {"mif1", "heic"}, {"avif", "avif"}, {"M4A ", "m4a"},
                {"M4B ", "m4a"}, {"crx ", "cr3"}, {"XYZ!", "mp4"}};
  for (const Case& c : brands) {
    // Brace-initialising fills the public member b, so the boxes below are appended after the ftyp
    // bytes.
    Writer w{ftypWith(c.brand)};
    box(w, "mdat", 100);
    auto h = carvetest::CarveAt0(w.b);
    ASSERT_TRUE(h) << c.brand;
    EXPECT_EQ(h->Ext, c.ext);
    // The 24-byte ftyp plus the 100-byte mdat give 124.
    EXPECT_EQ(h->Size, 124);
  }

  // Each walk appends boxes after a 24-byte ftyp; the expected size is what SizeAt0 reports, with
  // 0 meaning no hit at offset 0.
  struct Walk {
    const char* what;
    std::function<void(Writer&)> boxes;
    int64_t size;
  } walks[] = {
      {"free boxes only", [](Writer& w) { box(w, "free", 100), box(w, "skip", 100); }, 0},
      {"a last box of size 0 ends before it",
       [](Writer& w) { box(w, "mdat", 100), w.u32be(0).text("mdat").fill(300, 1); }, 124},
      {"a second ftyp starts the next file",
       [](Writer& w) { box(w, "moov", 100), w.bytes(ftypWith("isom")), box(w, "mdat", 50); }, 124},
      {"an unknown box type ends the walk",
       [](Writer& w) { box(w, "mdat", 100), box(w, "zzzz", 50), box(w, "moov", 50); }, 124},
      {"a 64-bit size is followed",
       [](Writer& w) { w.u32be(1).text("mdat").u64be(1000).fill(984, 2), box(w, "moov", 40); }, 1064},
      {"less than 64 bytes", [](Writer& w) { box(w, "mdat", 16); }, 0},
  };
  // Worked example for the 64-bit case: the mdat header is 16 bytes (size field 1, type, 64-bit
  // size 1000) plus 984 fill, so 1000 bytes; with the ftyp that is 1024, and the 40-byte moov
  // makes 1064. The "less than 64 bytes" walk totals 24+16 = 40.
  for (const Walk& c : walks) {
    Writer w{ftypWith("isom")};
    c.boxes(w);
    EXPECT_EQ(carvetest::SizeAt0(w.b), c.size) << c.what;
  }
}

// The ftyp size field is overwritten with each value; every one must give no hit.
TEST(IsoMedia, FtypThatIsNotOne) {
  for (uint32_t size : {8u, 15u, 513u, 600u}) {
    // std::max keeps ftypWith's size-16 fill from wrapping for sizes 8 and 15.
    Writer w{ftypWith("isom", std::max(size, 16u))};
    w.put32le(0, 0);
    // The size is written big-endian byte by byte, because put32le only writes little-endian.
    w.b[0] = uint8_t(size >> 24), w.b[1] = uint8_t(size >> 16), w.b[2] = uint8_t(size >> 8),
    w.b[3] = uint8_t(size);
    box(w, "mdat", 100);
    EXPECT_EQ(carvetest::SizeAt0(w.b), 0) << size;
  }
  // A brand holding a control byte gives no hit, even with a valid mdat after it.
  Writer w{ftypWith("is\x1fm")};
  box(w, "mdat", 100);
  EXPECT_EQ(carvetest::SizeAt0(w.b), 0);
}

// An MPEG-1 Layer III header at the given sample-rate index (0 44.1 kHz,
// 1 48 kHz) and bit-rate index (9 = 128 kbit/s).
std::vector<uint8_t> frameHeader(int freq, int rate = 9, bool padding = false) {
  // The third header byte packs the bit-rate index into bits 4-7, the sample-rate index into bits
  // 2-3 and the padding flag into bit 1; for example rate 9, freq 1 gives 0x94.
  return {0xFF, 0xFB, uint8_t(rate << 4 | freq << 2 | (padding ? 2 : 0)), 0x44};
}

// The box header the carver and the video preview both read.
TEST(IsoMedia, BoxHeaders) {
  // A length of 0 marks a header that ReadBox rejects; for those, size and type are not compared.
  struct Case {
    std::vector<uint8_t> in;
    uint64_t size;
    int length;
  } cases[] = {
      {{0, 0, 0, 24, 'm', 'o', 'o', 'v'}, 24, 8},
      {{0, 0, 0, 0, 'm', 'd', 'a', 't'}, 0, 8},  // to the end
      {{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 1, 0, 0, 0, 0}, uint64_t(1) << 32, 16},
      {{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 8}, 0, 0},  // smaller than its header
      {{0, 0, 0, 1, 'm', 'd', 'a', 't'}, 0, 0},                          // 64-bit size cut off
      {{0, 0, 0, 7, 'f', 'r', 'e', 'e'}, 0, 0},
      {{0, 0, 0, 8, 'f', 'r', 'e'}, 0, 0},
  };
  for (const Case& c : cases) {
    BoxHeader h = ReadBox(c.in);
    EXPECT_EQ(h.length, c.length) << c.in.size();
    if (c.length == 0) continue;
    EXPECT_EQ(h.size, c.size);
    // The type is the four bytes after the 32-bit size field.
    EXPECT_EQ(h.type, std::string_view(reinterpret_cast<const char*>(c.in.data()) + 4, 4));
  }
}

// Expected lengths follow the standard Layer III formula: 144*128000/44100 gives 417, plus one
// with padding is 418; 144*320000/48000 gives 960; for MPEG-2, 72*64000/22050 gives 208. A
// zero-initialised Frame is the expected result for every rejected header.
TEST(Mp3, FrameHeaders) {
  struct Case {
    std::vector<uint8_t> h;
    Frame want;
  } cases[] = {
      {frameHeader(0), {417, 1152, 44100, 128, 3}},
      {frameHeader(0, 9, true), {418, 1152, 44100, 128, 3}},
      {frameHeader(1, 14), {960, 1152, 48000, 320, 3}},
      {{0xFF, 0xF3, 0x80, 0x00}, {208, 576, 22050, 64, 2}},   // MPEG-2
      {{0xFF, 0xE3, 0x18, 0x00}, {72, 576, 8000, 8, 0}},      // MPEG-2.5
      {{0xFF, 0xEB, 0x90, 0x00}, {}},                         // reserved version
      {{0xFF, 0xFD, 0x90, 0x00}, {}},                         // Layer II
      {{0xFF, 0xFB, 0x00, 0x00}, {}},                         // free bit rate
      {{0xFF, 0xFB, 0xF0, 0x00}, {}},                         // bad bit rate
      {{0xFF, 0xFB, 0x9C, 0x00}, {}},                         // reserved sample rate
      {{0xFF, 0xDB, 0x90, 0x00}, {}},                         // no sync
      {{0xFF, 0xFB, 0x90}, {}},                               // too short
  };
  for (const Case& c : cases) {
    Frame f = MP3Frame(c.h);
    EXPECT_EQ(f.length, c.want.length);
    EXPECT_EQ(f.samples, c.want.samples);
    EXPECT_EQ(f.rate, c.want.rate);
    EXPECT_EQ(f.kbps, c.want.kbps);
    EXPECT_EQ(f.version, c.want.version);
  }
}

// An ID3v2 tag of the given body size, the padding, and frames.
std::vector<uint8_t> mp3Of(std::vector<int> freqs, std::vector<uint8_t> padding = {},
                           bool footer = false) {
  // The ID3 header is "ID3", version 4, revision 0, flags (0x10 announces a footer) and the
  // synchsafe size 00 00 01 00 = 128, followed by a 128-byte body, so the tag spans 10+128 bytes.
  Writer w;
  w.text("ID3").u8(4).u8(0).u8(footer ? 0x10 : 0).bytes({0, 0, 1, 0}).fill(128, 'T');
  // The ten-byte footer is "3DI" plus seven zero bytes.
  if (footer) w.text("3DI").fill(7, 0);
  w.bytes(padding);
  for (int f : freqs) {
    auto h = frameHeader(f);
    // Each frame is its 4-byte header plus length-4 filler bytes, so the next header starts
    // exactly where MP3Frame says this frame ends (417 bytes at 44.1 kHz).
    w.bytes(h).fill(size_t(MP3Frame(h).length) - 4, 0x55);
  }
  return w.b;
}

TEST(Mp3, FrameChain) {
  // Eight chained frames carve as the whole buffer, but seven give no hit at all.
  auto eight = mp3Of(std::vector<int>(8, 0));
  EXPECT_EQ(carvetest::SizeAt0(eight), int64_t(eight.size()));
  EXPECT_EQ(carvetest::SizeAt0(mp3Of(std::vector<int>(7, 0))), 0);

  // The tenth frame switches to 48 kHz, so only the tag and the nine frames before it count: 138 +
  // 9*417.
  auto switched = mp3Of({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0});  // 44.1 kHz, then 48 kHz
  EXPECT_EQ(carvetest::SizeAt0(switched), 10 + 128 + 9 * 417);

  // 300 zero bytes between the tag and the first frame are accepted, but a single nonzero byte
  // among them loses the hit.
  auto padded = mp3Of(std::vector<int>(8, 0), std::vector<uint8_t>(300, 0));
  EXPECT_EQ(carvetest::SizeAt0(padded), int64_t(padded.size()));
  std::vector<uint8_t> junk(300, 0);
  junk[100] = 1;
  EXPECT_EQ(carvetest::SizeAt0(mp3Of(std::vector<int>(8, 0), junk)), 0);

  // The ten footer bytes are counted in the carved size.
  auto footer = mp3Of(std::vector<int>(8, 0), {}, true);
  EXPECT_EQ(carvetest::SizeAt0(footer), int64_t(footer.size()));

  Writer tagged{eight};
  // "TAG" plus 125 spaces makes a 128-byte trailing tag, and it is added to the size.
  tagged.text("TAG").fill(125, ' ');
  EXPECT_EQ(carvetest::SizeAt0(tagged.b), int64_t(eight.size()) + 128);

  Writer badSize{eight};
  // Bytes 6-9 hold the tag size; setting the top bit of byte 8 breaks the 7-bits-per-byte rule.
  badSize.b[8] = 0x80;  // not a synchsafe number
  EXPECT_EQ(carvetest::SizeAt0(badSize.b), 0);
}

TEST(Mp3, SynchsafeSizes) {
  using B = std::vector<uint8_t>;
  // Each byte contributes 7 bits: 2<<7 | 1 = 257, and four 0x7F bytes give 2^28-1. A set top bit
  // or fewer than four bytes gives -1.
  EXPECT_EQ(Synchsafe(B{0, 0, 2, 1}), 257);
  EXPECT_EQ(Synchsafe(B{0x7F, 0x7F, 0x7F, 0x7F}), (int64_t(1) << 28) - 1);
  EXPECT_EQ(Synchsafe(B{0, 0, 0x80, 0}), -1);
  EXPECT_EQ(Synchsafe(B{0, 0, 1}), -1);
}

// The count of leading zero bits in the first byte sets the length, and the marker bit is dropped
// from the value: 0x81 is 1 in one byte, and 0x40 0x02 is 2 in two bytes. All value bits set
// (0xFF, or 0x01 followed by seven 0xFF) marks an unknown size. A first byte of 0 or a cut-off
// number gives length 0.
TEST(Ebml, Numbers) {
  struct V {
    std::vector<uint8_t> b;
    uint64_t value;
    int length;
    bool unknown;
  } vints[] = {
      {{0x81}, 1, 1, false},
      {{0xFF}, 127, 1, true},
      {{0x40, 0x02}, 2, 2, false},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, (uint64_t(1) << 56) - 1, 8, true},
      {{0x01, 0, 0, 0, 0, 0, 1, 0}, 256, 8, false},
      {{0x00, 0x81}, 0, 0, false},
      {{0x40}, 0, 0, false},
  };
  for (const V& c : vints) {
    Vint v = vint(c.b);
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(v.length, c.length);
    EXPECT_EQ(v.unknown, c.unknown);
  }
  // ebmlID keeps the marker bit in the ID, unlike vint.
  EXPECT_EQ(ebmlID(std::vector<uint8_t>{0x18, 0x53, 0x80, 0x67}).id, 0x18538067u);
  EXPECT_EQ(ebmlID(std::vector<uint8_t>{0xEC}).length, 1);
  // 0x0F announces a five-byte ID, which is rejected; 0x1A announces four bytes, but only two are
  // present.
  EXPECT_EQ(ebmlID(std::vector<uint8_t>{0x0F, 1, 2, 3, 4}).length, 0);
  EXPECT_EQ(ebmlID(std::vector<uint8_t>{0x1A, 0x45}).length, 0);
}

// EBML header with the DocType text, then a Segment with the given size bytes.
Writer mkvOf(const char* docType, std::vector<uint8_t> segmentSize) {
  Writer w;
  // The DocType element is ID 42 82, a one-byte size 0x80|length, then the text; for "webm" that
  // is 7 bytes.
  std::string doc = std::string("\x42\x82") + char(0x80 | std::strlen(docType)) + docType;
  // The EBML header element has a one-byte size covering only the DocType; the Segment ID and the
  // given size bytes follow, but no Segment data.
  w.bytes({0x1A, 0x45, 0xDF, 0xA3}).u8(uint8_t(0x80 | doc.size())).text(doc);
  w.bytes({0x18, 0x53, 0x80, 0x67}).bytes(segmentSize);
  return w;
}

TEST(Matroska, HeaderAndSegment) {
  // {0x40, 200} is a two-byte size of 200; the head is 4+1+7+4+2 = 18 bytes, so the expected size
  // is 218.
  Writer webm = mkvOf("webm", {0x40, 200});
  const int64_t head = int64_t(webm.size());
  webm.fill(200, 0x11);
  auto h = carvetest::CarveAt0(webm.b);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Ext, "webm");
  EXPECT_EQ(h->Size, head + 200);

  // A Segment size of 1 is covered by the zero tail that CarveAt0 appends.
  Writer mkv = mkvOf("matroska", {0x81});
  EXPECT_EQ(carvetest::CarveAt0(mkv.b)->Ext, "mkv");
  // The DocType decides the hit: an unknown DocType gives none, and so does a Segment of size 0.
  EXPECT_FALSE(carvetest::CarveAt0(mkvOf("quicktime", {0x81}).b));
  EXPECT_FALSE(carvetest::CarveAt0(mkvOf("webm", {0x80}).b));  // size 0

  // Unknown size: the top-level elements are walked up to the first
  // element that may not stand there.
  Writer live = mkvOf("webm", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // body is where the Segment's content starts, after its eight-byte unknown size.
  const int64_t body = int64_t(live.size());
  // Info has a one-byte size of 8, the Cluster a two-byte size of 100, and Void a size of 2.
  live.bytes({0x15, 0x49, 0xA9, 0x66, 0x88}).fill(8, 0);   // Info
  live.bytes({0x1F, 0x43, 0xB6, 0x75, 0x40, 100}).fill(100, 0);  // Cluster
  live.bytes({0xEC, 0x82, 0, 0});                          // Void
  const int64_t end = int64_t(live.size());
  // The next file's EBML header must not be counted, so the expected end is taken before it.
  live.bytes({0x1A, 0x45, 0xDF, 0xA3, 0x80});              // the next file's header
  EXPECT_EQ(carvetest::SizeAt0(live.b), end);
  // The walked elements come to 13+106+4 = 123 bytes, so the end lies at least 64 bytes past body.
  EXPECT_GE(end - body, 64);
  // A one-byte unknown Segment size followed by only a four-byte Void gives no hit.
  Writer tiny = mkvOf("webm", {0xFF});
  tiny.bytes({0xEC, 0x82, 0, 0});
  EXPECT_EQ(carvetest::SizeAt0(tiny.b), 0);
}

}  // namespace
}  // namespace carve
