// Picture previews on files made by ImageMagick and exiftool
// (files_prepare.cc), their damaged variants, thumbnail sizes and the
// watermark checked on pixels.
#include <cstdlib>

#include "fixtures/prepared.h"
#include "helpers.h"

namespace preview_test {
namespace {

using preview::Picture;

const fixtures::PreparedSet& Pictures() { return fixtures::Prepared("preview-pictures"); }

class PictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set = &Pictures(); }
  void SetUp() override {
    if (!set->skip.empty()) GTEST_SKIP() << set->skip;
    ASSERT_EQ(set->error, "");
  }
  static Bytes File(const std::string& name) { return fixtures::ReadFile(set->file(name)); }
  static inline const fixtures::PreparedSet* set = nullptr;
};

// Decodes a thumbnail with the library's own decoder.
Picture Thumb(const preview::Preview& p) {
  auto pic = preview::jpegDecode(p.Image, {1 << 30, 1 << 30});  // full size
  EXPECT_TRUE(pic.has_value()) << (pic ? "" : pic.error().text());
  return pic ? *pic : Picture();
}

void ExpectNear(const Picture& pic, int x, int y, int r, int g, int b, const std::string& what) {
  const uint8_t* px = pic.at(x, y);
  EXPECT_NEAR(px[0], r, 40) << what << " at " << x << "," << y;
  EXPECT_NEAR(px[1], g, 40) << what << " at " << x << "," << y;
  EXPECT_NEAR(px[2], b, 40) << what << " at " << x << "," << y;
}

TEST_F(PictureTest, RealPicturesOfEveryFormatOpenWithTheirColoursInPlace) {
  struct Case {
    const char* file;
    const char* ext;
    bool colour;
  } cases[] = {
      {"q.jpg", "jpg", true},        {"q.png", "png", true},        {"q.gif", "gif", true},
      {"q.webp", "webp", true},      {"q-lossless.webp", "webp", true}, {"q.bmp", "bmp", true},
      {"q3.bmp", "bmp", true},       {"q8.bmp", "bmp", true},       {"q1.bmp", "bmp", false},
      {"q-alpha.bmp", "bmp", false}, {"q-prog.jpg", "jpeg", true},  {"q-grey.jpg", "jpe", false},
      {"q-cmyk.jpg", "jpg", true},   {"q-inter.gif", "gif", true},  {"q16.png", "png", true},
      {"q8.png", "png", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    preview::Preview p = MakeOf(File(c.file), c.ext);
    EXPECT_EQ(p.Type, "image");
    EXPECT_EQ(p.Status, "ok");
    EXPECT_EQ(p.Message, "The picture opens correctly.");
    EXPECT_EQ(FactOf(p, "Size"), "640 \u00d7 480");
    Picture t = Thumb(p);
    ASSERT_EQ(t.width, 420);
    ASSERT_EQ(t.height, 315);
    if (!c.colour) continue;
    // Sample away from the watermark's rows (8..38, 72..102, ...).
    ExpectNear(t, 60, 50, 255, 0, 0, "red top left");
    ExpectNear(t, 360, 50, 0, 0, 255, "blue top right");
    ExpectNear(t, 60, 300, 0, 255, 0, "lime bottom left");
    ExpectNear(t, 360, 300, 255, 255, 0, "yellow bottom right");
  }
}

TEST_F(PictureTest, GifFrameIsDrawnOnItsScreen) {
  // A 40 × 20 frame at (10, 10) on a 100 × 80 screen.
  preview::Preview p = MakeOf(File("small.gif"), "gif");
  ASSERT_EQ(p.Type, "image");
  EXPECT_EQ(FactOf(p, "Size"), "100 \u00d7 80");
  Picture t = Thumb(p);
  ASSERT_EQ(t.width, 100);
  ASSERT_EQ(t.height, 80);
  ExpectNear(t, 30, 20, 255, 0, 0, "frame");
  ExpectNear(t, 80, 60, 0, 0, 0, "uncovered screen");
}

TEST_F(PictureTest, CutShortPicturesAreIncompleteOrGrey) {
  // A JPEG cut short decodes with a grey lower part.
  Bytes jpg = File("photo.jpg");
  preview::Preview p = MakeOf(Truncated(jpg, jpg.size() * 6 / 10), "jpg");
  EXPECT_EQ(p.Type, "image");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The lower part of the picture is missing (grey): part of the file was overwritten.");
  EXPECT_FALSE(p.Image.empty());

  for (const char* f : {"q.png", "q.gif", "q.bmp", "q.webp"}) {
    SCOPED_TRACE(f);
    Bytes b = File(f);
    std::string ext = std::string(f).substr(2);
    preview::Preview cut = MakeOf(Truncated(b, b.size() * 7 / 10), ext);
    EXPECT_EQ(cut.Type, "info");
    EXPECT_EQ(cut.Status, "damaged");
    EXPECT_EQ(cut.Message, "The picture is incomplete: its end is missing or was overwritten.");
  }
}

TEST_F(PictureTest, BrokenHeadersAndBodies) {
  // Header overwritten after the signature bytes.
  Bytes jpg = File("q.jpg");
  std::fill(jpg.begin() + 4, jpg.begin() + 2000, 0x11);
  preview::Preview p = MakeOf(jpg, "jpg");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The picture is damaged: its header could not be read.");

  // A PNG whose image data fails its checksum decodes to an error that is
  // not about a missing end.
  Bytes png = File("q.png");
  size_t idat = Find(png, "IDAT");
  ASSERT_NE(idat, std::string::npos);
  png[idat + 10] ^= 0xFF;
  p = MakeOf(png, "png");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The picture is damaged: it could not be opened.");

  // Fewer than 12 bytes sniff as nothing, and are still tried as a picture.
  p = MakeOf(B("\xFF\xD8\xFF\xE0\x01\x02"), "jpg");
  EXPECT_EQ(p.Message, "The picture is damaged: its header could not be read.");
}

// A PNG signature and header for the given size, with nothing after it.
Bytes PngHeader(uint32_t w, uint32_t h) {
  Bytes b = B("\x89PNG\r\n\x1a\n");
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
  };
  be32(13);
  for (char c : std::string("IHDR")) b.push_back(uint8_t(c));
  be32(w);
  be32(h);
  for (uint8_t v : {8, 6, 0, 0, 0, 0, 0, 0, 0}) b.push_back(v);
  return b;
}

TEST_F(PictureTest, OversizedPicturesAreNotDecoded) {
  preview::Preview p = MakeOf(PngHeader(10000, 5001), "png");
  EXPECT_EQ(p.Type, "info");
  EXPECT_EQ(p.Status, "unknown");
  EXPECT_EQ(p.Message, "This picture is too large to preview (10000 \u00d7 5001).");

  // 10,000 × 5,000 is within the limit: it goes on to decode (and fails
  // here, since its data is missing).
  p = MakeOf(PngHeader(10000, 5000), "png");
  EXPECT_EQ(p.Status, "damaged");

  // Files above 80 MiB are not even read.
  Bytes small = File("q.jpg");
  vol::MemDevice dev(small);
  p = preview::Make(dev, 83886081, "jpg");
  EXPECT_EQ(p.Status, "unknown");
  EXPECT_EQ(p.Message, "This picture is too large to preview.");
}

TEST(ThumbnailTest, SizesNeverEnlargeAndKeepTheLongerSide) {
  struct Case {
    int w, h, tw, th;
  } cases[] = {{300, 100, 300, 100}, {4000, 3000, 420, 315}, {10000, 1, 420, 1},
               {1, 10000, 1, 420},   {420, 420, 420, 420},   {421, 3, 420, 2}};
  for (const Case& c : cases) {
    preview::Dimensions d = preview::thumbnailSize(c.w, c.h);
    EXPECT_EQ(d.width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(d.height, c.th) << c.w << "x" << c.h;
  }
  // A real 10000 × 1 picture makes a 420 × 1 thumbnail.
  const fixtures::PreparedSet& set = Pictures();
  if (!set.skip.empty()) GTEST_SKIP() << set.skip;
  ASSERT_EQ(set.error, "");
  preview::Preview p = MakeOf(fixtures::ReadFile(set.file("line.png")), "png");
  ASSERT_EQ(p.Type, "image");
  Picture t = Thumb(p);
  EXPECT_EQ(t.width, 420);
  EXPECT_EQ(t.height, 1);
}

TEST_F(PictureTest, GreyLowerRowMarksOnlyJpegsDamaged) {
  preview::Preview p = MakeOf(File("grey.jpg"), "jpg");
  EXPECT_EQ(p.Type, "image");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The lower part of the picture is missing (grey): part of the file was overwritten.");
  EXPECT_EQ(MakeOf(File("grey.png"), "png").Status, "ok");
  EXPECT_EQ(MakeOf(File("grey.jpg"), "jpe").Status, "ok");
}

TEST(GreyTailTest, JudgesTheBottomRow) {
  auto pic = [](int w, int h, int greyFrom) {
    Picture p(w, h);
    for (int x = 0; x < w; x++) {
      uint8_t v = x >= greyFrom ? 128 : 30;
      uint8_t* px = p.at(x, h - 1);
      px[0] = px[1] = px[2] = v, px[3] = 255;
    }
    return p;
  };
  struct Case {
    int w, h, greyFrom;
    bool grey;
  } cases[] = {
      {640, 32, 0, true},     // whole row grey
      {640, 31, 0, false},    // too low to judge
      {61, 100, 0, true},     // 61 samples of step 1
      {60, 100, 0, false},    // never more than 60 samples
      {640, 100, 320, false}, // half grey: 32 of 64 samples
      {640, 100, 30, true},   // 61 of 64 samples grey (step 10, from x = 30)
      {640, 100, 40, false},  // 60 of 64
  };
  for (const Case& c : cases)
    EXPECT_EQ(preview::greyTail(pic(c.w, c.h, c.greyFrom)), c.grey)
        << c.w << "x" << c.h << " from " << c.greyFrom;
}

TEST_F(PictureTest, ExifGivesTakenAndCameraForJpgOnly) {
  Bytes b = File("exif.jpg");
  preview::Preview p = MakeOf(b, "jpg");
  EXPECT_EQ(FactOf(p, "Taken"), "04.07.2021 15:30");
  EXPECT_EQ(FactOf(p, "Camera"), "Velmar Cam 7");
  ASSERT_EQ(p.Facts.size(), 3u);
  EXPECT_EQ(p.Facts[0].first, "Size");

  // The same in big-endian order.
  preview::Preview be = MakeOf(File("exif-be.jpg"), "jpeg");
  EXPECT_EQ(FactOf(be, "Taken"), "04.07.2021 15:30");
  EXPECT_EQ(FactOf(be, "Camera"), "Velmar Cam 7");

  // A malformed date leaves only the camera.
  size_t at = Find(b, "2021:07:04");
  ASSERT_NE(at, std::string::npos);
  b[at + 5] = '1', b[at + 6] = '3';  // month 13
  p = MakeOf(b, "jpg");
  EXPECT_EQ(FactOf(p, "Taken"), "<none>");
  EXPECT_EQ(FactOf(p, "Camera"), "Velmar Cam 7");

  // .jpe shows no EXIF facts, and a JPEG without EXIF only its size.
  EXPECT_EQ(MakeOf(b, "jpe").Facts.size(), 1u);
  EXPECT_EQ(MakeOf(File("q.jpg"), "jpg").Facts.size(), 1u);
}

TEST(ExifTest, MalformedBlocksGiveNothing) {
  // A TIFF block that is neither II nor MM, an IFD offset past the end, and
  // an entry count larger than the block.
  for (std::string_view t : {std::string_view("XX\x2a\x00\x08\x00\x00\x00", 8),
                             std::string_view("II\x2a\x00\xff\xff\x00\x00", 8),
                             std::string_view("MM\x00\x2a\x00\x00\x00\x08\xff\xff", 10)}) {
    preview::ExifFacts f = preview::parseExif(B(t));
    EXPECT_TRUE(f.taken.IsZero());
    EXPECT_EQ(f.model, "");
  }
  // A model whose text offset runs past the block gives an empty model.
  Bytes t = B(std::string_view("II\x2a\x00\x08\x00\x00\x00"
                               "\x01\x00"
                               "\x10\x01\x02\x00\x20\x00\x00\x00\xf0\x00\x00\x00", 22));
  EXPECT_EQ(preview::parseExif(t).model, "");
  // A short model kept inside the entry, trimmed of spaces and NULs.
  t = B(std::string_view("II\x2a\x00\x08\x00\x00\x00"
                         "\x01\x00"
                         "\x10\x01\x02\x00\x04\x00\x00\x00" "AB\x00\x00", 22));
  EXPECT_EQ(preview::parseExif(t).model, "AB");
}

// The watermark on a flat picture: every pixel is the original colour,
// the lightened stroke colour, or the shadow colour.
TEST(WatermarkTest, StampsRowsAndShadowsOnPixels) {
  const int W = 420, H = 300;
  const uint8_t c[3] = {100, 150, 200};
  Picture pic(W, H);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint8_t* px = pic.at(x, y);
      px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
    }
  preview::watermark(pic);

  auto is = [&](int x, int y, auto f) {
    const uint8_t* px = pic.at(x, y);
    return px[0] == f(c[0]) && px[1] == f(c[1]) && px[2] == f(c[2]) && px[3] == 255;
  };
  auto light = [&](int x, int y) { return is(x, y, [](int v) { return (55 * v + 11475) / 100; }); };
  auto shadow = [&](int x, int y) { return is(x, y, [](int v) { return 70 * v / 100; }); };
  auto plain = [&](int x, int y) { return is(x, y, [](int v) { return v; }); };

  int lights = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      ASSERT_TRUE(light(x, y) || shadow(x, y) || plain(x, y)) << x << "," << y;
      int inRow = (y - 8) % 64;
      if (light(x, y)) {
        lights++;
        // Strokes lie inside a stamp row: glyph rows 2..10, doubled.
        ASSERT_TRUE(y >= 8 && inRow >= 4 && inRow < 22) << x << "," << y;
        // Under each stroke's lowest pixel lies its shadow.
        if (y + 1 < H && !light(x, y + 1)) {
          ASSERT_TRUE(shadow(x, y + 1)) << x << "," << y;
        }
        // Strokes come in 2 × 2 blocks aligned to the stamp's grid.
        int sx = (x - 40 + 282 * 4) % 282;  // even rows: stamps at 40 + 282k
        if ((y - 8) / 64 % 2 == 1) sx = (x + 121 + 282 * 4) % 282;
        ASSERT_TRUE(sx < 242) << "stroke between stamps at " << x << "," << y;
      }
      if (shadow(x, y)) {
        ASSERT_TRUE(y > 0 && light(x, y - 1)) << x << "," << y;
      }
    }
  EXPECT_GT(lights, 1000);

  // The first stamp of row 0 that shows starts at x = 40 (the one before
  // ends at x = 0): nothing of row 0 is stamped left of it.
  for (int y = 8; y < 38; y++)
    for (int x = 0; x < 40; x++) ASSERT_TRUE(plain(x, y)) << x << "," << y;
  // Odd rows are shifted by half a stamp: row 1's stamp at x = 161 matches
  // row 0's stamp at x = 40, pixel for pixel.
  for (int dy = 0; dy < 31; dy++)
    for (int dx = 0; dx < 242 && 161 + dx < W; dx++)
      ASSERT_EQ(light(40 + dx, 8 + dy), light(161 + dx, 72 + dy)) << dx << "," << dy;
  // Rows repeat every 64 pixels: row 2 at y = 136 matches row 0.
  for (int dy = 0; dy < 31; dy++)
    for (int dx = 0; dx < W; dx++) ASSERT_EQ(light(dx, 8 + dy), light(dx, 136 + dy));
  // The text is drawn doubled: every stroke pixel belongs to a 2 × 2 block.
  for (int y = 8; y < 38; y += 2)
    for (int x = 40; x < W - 1; x += 2) {
      bool v = light(x, y);
      ASSERT_TRUE(light(x + 1, y) == v && light(x, y + 1) == v && light(x + 1, y + 1) == v);
    }
  // The stamp's text is 17 glyphs of 7 pixels, doubled: the rightmost
  // stroke of row 0's stamp is left of 40 + 2 × 120.
  int right = 0;
  for (int y = 8; y < 38; y++)
    for (int x = 40; x < 40 + 242; x++)
      if (light(x, y)) right = std::max(right, x);
  EXPECT_LT(right, 40 + 240);
  EXPECT_GT(right, 40 + 2 * 113);  // the last glyph starts at mask x = 113
}

TEST_F(PictureTest, TheThumbnailCarriesTheWatermark) {
  // A flat white picture: stamped strokes are lightened to white (no change)
  // but their shadows darken to 70 % grey under each stroke.
  Picture t = Thumb(MakeOf(File("dark.png"), "png"));
  ASSERT_EQ(t.width, 420);
  int lit = 0;
  for (int y = 8; y < 38; y++)
    for (int x = 40; x < 280; x++) lit += t.at(x, y)[0] > 100;  // 40 becomes 136
  EXPECT_GT(lit, 300);
  for (int y = 40; y < 70; y++)
    for (int x = 0; x < 420; x++) EXPECT_LT(t.at(x, y)[0], 70) << x << "," << y;
}

}  // namespace
}  // namespace preview_test
