// Previews of TIFF, Photoshop, HEIC and AVIF pictures, camera raw files and
// SQLite databases made by real tools (photos_prepare.cc) and cut short.
#include "fixtures/prepared.h"
#include "helpers.h"

namespace preview_test {
namespace {

using preview::Picture;

// Works like MediaTest but on the "preview-photos" set: fetched once, skipped or failed per test
// in SetUp, with files returned as fresh copies.
class PhotosTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set = &fixtures::Prepared("preview-photos"); }
  void SetUp() override {
    if (!set->skip.empty()) GTEST_SKIP() << set->skip;
    ASSERT_EQ(set->error, "");
  }
  static Bytes File(const std::string& name) { return fixtures::ReadFile(set->file(name)); }
  static inline const fixtures::PreparedSet* set = nullptr;
};

// A tolerance of 40 per channel absorbs the colour drift from scaling and re-encoding the
// thumbnail. Alpha is not compared.
void ExpectNear(const Picture& pic, int x, int y, int r, int g, int b, const std::string& what) {
  const uint8_t* px = pic.at(x, y);
  EXPECT_NEAR(px[0], r, 40) << what;
  EXPECT_NEAR(px[1], g, 40) << what;
  EXPECT_NEAR(px[2], b, 40) << what;
}

TEST_F(PhotosTest, PicturesOpenWithTheirColoursInPlace) {
  struct Case {
    const char* file;
    const char* ext;
  } cases[] = {
      {"q.tif", "tif"},   {"q-tiled.tif", "tiff"}, {"q.psd", "psd"},   {"q-raw.psd", "psd"},
      {"q16.psd", "psd"}, {"q-cmyk.psd", "psd"},   {"q.heic", "heic"}, {"q.avif", "avif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    preview::Preview p = MakeOf(File(c.file), c.ext);
#ifdef _WIN32
    // A Windows build without libheif or libtiff says what it cannot show.
    if (p.Type == "info" && p.Status != "damaged") continue;
#endif
    EXPECT_EQ(p.Type, "image");
    EXPECT_EQ(p.Status, "ok");
    EXPECT_EQ(p.Message, "The picture opens correctly.");
    EXPECT_EQ(FactOf(p, "Size"), "640 \u00d7 480");
    // The very large limits let the thumbnail decode at its own size. A 640-wide picture is
    // expected to come back 420 wide.
    auto t = preview::jpegDecode(p.Image, {1 << 30, 1 << 30});
    ASSERT_TRUE(t.has_value());
    ASSERT_EQ(t->width, 420);
    // Away from the watermark's rows (8..38, 72..102, ...).
    ExpectNear(*t, 60, 50, 255, 0, 0, "red top left");
    ExpectNear(*t, 360, 50, 0, 0, 255, "blue top right");
    ExpectNear(*t, 60, 300, 0, 255, 0, "lime bottom left");
    ExpectNear(*t, 360, 300, 255, 255, 0, "yellow bottom right");
  }
  preview::Preview heic = MakeOf(File("q.heic"), "heic");
  // The camera and date checks run only where HEIC actually decodes to an image, since on Windows
  // it may be reported as info.
  if (heic.Type != "image") return;
  EXPECT_EQ(FactOf(heic, "Camera"), "Phone Cam 12");
  EXPECT_NE(FactOf(heic, "Taken"), "<none>");
}

TEST_F(PhotosTest, CameraRawShownByItsPreview) {
  struct Case {
    const char* file;
    const char* ext;
    const char* camera;
  } cases[] = {
      {"exiftool/CanonRaw.cr2", "cr2", "Canon EOS 350D DIGITAL"},
      {"exiftool/Nikon.nef", "nef", "NIKON D70"},
      {"exiftool/DNG.dng", "dng", "Canon EOS 350D DIGITAL"},
      {"exiftool/Panasonic.rw2", "rw2", "DMC-LX3"},
      {"exiftool/FujiFilm.raf", "raf", "FinePix S5Pro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes whole = File(c.file);
    preview::Preview p = MakeOf(whole, c.ext);
    EXPECT_EQ(p.Status, "ok");
    EXPECT_EQ(FactOf(p, "Camera"), c.camera);
    if (p.Type == "image") {
      EXPECT_EQ(p.Message, "The photo's preview picture opens correctly.");
    } else {
      EXPECT_EQ(p.Message, "This photo format cannot be shown here, but its start looks right.");
    }
    // Cut short, its parts reach past its end.
    preview::Preview cut = MakeOf(Truncated(whole, whole.size() * 3 / 4), c.ext);
    EXPECT_EQ(cut.Status, "damaged");
  }
}

TEST_F(PhotosTest, CutAndBrokenPictures) {
  const Bytes psd = File("q.psd");
  preview::Preview p = MakeOf(Truncated(psd, psd.size() * 3 / 4), "psd");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The picture is incomplete: its end is missing or was overwritten.");

  // Sides whose product overflows 64 bits are too large, not undefined.
  Bytes huge = psd;
  // PSD bytes 14..21 are the big-endian height and width. Filled with 0xEA, they make a size the
  // preview declines as unknown rather than trying to decode.
  for (size_t i = 14; i < 22; i++) huge[i] = 0xEA;
  p = MakeOf(huge, "psd");
  EXPECT_EQ(p.Status, "unknown");

  const Bytes heic = File("q.heic");
  p = MakeOf(Truncated(heic, heic.size() / 2), "heic");
  EXPECT_EQ(p.Type, "info");
#ifndef _WIN32
  EXPECT_EQ(p.Status, "damaged");
#endif

  // Bytes that begin like a TIFF but hold no usable header give the header message, not the
  // generic one.
  p = MakeOf(B("II*\0 not a TIFF at all, only its mark"), "tif");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The picture is damaged: its header could not be read.");
}

TEST_F(PhotosTest, DatabaseListsItsTablesAndRows) {
  const Bytes db = File("db.sqlite");
  preview::Preview p = MakeOf(db, "sqlite");
  EXPECT_EQ(p.Status, "ok");
  EXPECT_EQ(p.Message, "The database's tables can be read.");
  EXPECT_EQ(FactOf(p, "Tables"), "3");
  EXPECT_EQ(FactOf(p, "contacts"), "40 rows");
  // 3000 rows spread over several b-tree levels, so the count must follow interior pages down to
  // the leaves.
  EXPECT_EQ(FactOf(p, "messages"), "3000 rows");  // over several levels of pages
  EXPECT_EQ(FactOf(p, "empty"), "0 rows");

  p = MakeOf(Truncated(db, db.size() / 2), "sqlite");
  EXPECT_EQ(p.Status, "damaged");
}

}  // namespace
}  // namespace preview_test
