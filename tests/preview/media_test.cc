// Video, sound and programs made by ffmpeg and mingw (files_prepare.cc), and
// their damaged variants.
#include "fixtures/prepared.h"
#include "helpers.h"

namespace preview_test {
namespace {

// MediaTest shares one prepared set across the suite: SetUpTestSuite fetches it once, and SetUp
// skips every test when the set carries a skip reason and fails it when preparing left an error,
// so a test body only reads files from a set that was built.
class MediaTest : public ::testing::Test {
 protected:
  // The static pointer keeps the address of the set that fixtures::Prepared returns by reference,
  // so every test in the suite sees the same set.
  static void SetUpTestSuite() { set = &fixtures::Prepared("preview-media"); }
  void SetUp() override {
    if (!set->skip.empty()) GTEST_SKIP() << set->skip;
    ASSERT_EQ(set->error, "");
  }
  // Returns a fresh Bytes on each call, so a test can damage its own copy and still read the
  // untouched file again later.
  static Bytes File(const std::string& name) { return fixtures::ReadFile(set->file(name)); }
  static inline const fixtures::PreparedSet* set = nullptr;
};

TEST_F(MediaTest, VideosShowLengthAndPictureAndTheirMissingParts) {
  for (const char* f : {"v.mp4", "fast.mp4"}) {
    preview::Preview p = MakeOf(File(f), "mp4");
    EXPECT_EQ(p.Type, "info") << f;
    EXPECT_EQ(p.Status, "ok") << f;
    EXPECT_EQ(p.Message, "The video looks whole: its index and its picture data are in place.");
    EXPECT_EQ(p.Facts, (std::vector<preview::Fact>{{"Length", "00:03"}, {"Picture", "320 \u00d7 240"}}));
  }

  // The index comes last in v.mp4: cut it off.
  Bytes v = File("v.mp4");
  // Find gives the offset of the four type letters; the box's 32-bit size field sits four bytes
  // before them, so cutting at moov - 4 drops the whole index box and keeps everything ahead of
  // it. For example, "moov" at 1000 leaves bytes 0..995.
  size_t moov = Find(v, "moov");
  ASSERT_NE(moov, std::string::npos);
  // The .mov extension goes through the same container reading as .mp4, as the video message
  // shows.
  preview::Preview p = MakeOf(Truncated(v, moov - 4), "mov");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The video's index (moov) is missing: most players will not open it.");

  // No picture data: the mdat box became a free box.
  Bytes fast = File("fast.mp4");
  size_t mdat = Find(fast, "mdat");
  ASSERT_NE(mdat, std::string::npos);
  // Only the four type letters are overwritten and the size field is kept, so the boxes can still
  // be walked. The mdat box simply stops being found, which gives the missing-picture message
  // instead of a truncation message.
  std::copy_n("free", 4, fast.begin() + long(mdat));
  p = MakeOf(fast, "mp4");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The video's picture data is missing.");

  // The last box runs past the end of the file.
  p = MakeOf(Truncated(File("fast.mp4"), File("fast.mp4").size() - 1000), "m4v");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The end of the video is missing: it may stop early or not open.");
  EXPECT_EQ(FactOf(p, "Length"), "00:03");

  // A sound file in the same container says so.
  p = MakeOf(File("a.m4a"), "m4a");
  // The same container without a picture track gives the sound message and no Picture fact.
  EXPECT_EQ(p.Status, "ok");
  EXPECT_EQ(p.Message, "The sound file looks whole.");
  EXPECT_EQ(FactOf(p, "Length"), "00:02");
  EXPECT_EQ(FactOf(p, "Picture"), "<none>");
}

// Big-endian box building for what ffmpeg does not write.
Bytes Box(const std::string& type, const Bytes& body, bool large = false) {
  Bytes b;
  // be writes the low n bytes of v, most significant first: be(0x1770, 2) pushes 0x17 and then
  // 0x70.
  auto be = [&](uint64_t v, int n) {
    for (int s = (n - 1) * 8; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
  };
  // In the large form the 32-bit size is 1 and a 64-bit size follows the type. The total is 16
  // plus the body (4 size + 4 type + 8 large size), so a 64-byte body gives 80.
  if (large) {
    be(1, 4);
    b.insert(b.end(), type.begin(), type.end());
    be(16 + body.size(), 8);
  } else {
    // The compact form is an 8-byte header plus the body: a 20-byte body gives a size of 28.
    be(8 + body.size(), 4);
    b.insert(b.end(), type.begin(), type.end());
  }
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(VideoTest, VersionOneHeadersAndLargeBoxes) {
  // A version 1 mvhd has 8-byte creation and modification times, which puts the timescale at 20
  // and the 8-byte duration at 24. Bytes 23 and 30..31 are the low bytes of those big-endian
  // fields: 6000 / 100 = 60 s, shown as "01:00".
  Bytes mvhd(32, 0);
  mvhd[0] = 1;                                  // version 1
  mvhd[23] = 100;                               // timescale 100 at 20
  mvhd[30] = 0x17, mvhd[31] = 0x70;             // duration 6000 at 24: 60 s
  // In a version 1 tkhd, width and height are 16.16 fixed point at 88 and 92. The integer halves
  // 0x0780 and 0x0438 are 1920 and 1080.
  Bytes tkhd(100, 0);
  tkhd[0] = 1;
  tkhd[88] = 0x07, tkhd[89] = 0x80;             // width 1920 (16.16) at 88
  tkhd[92] = 0x04, tkhd[93] = 0x38;             // height 1080 at 92
  Bytes moov = Box("moov", [&] {
    Bytes in = Box("mvhd", mvhd);
    Bytes trak = Box("trak", Box("tkhd", tkhd));
    in.insert(in.end(), trak.begin(), trak.end());
    return in;
  }());
  Bytes file = Box("ftyp", B("isom\0\0\0\0isom"));
  file.insert(file.end(), moov.begin(), moov.end());
  // The mdat box uses the 64-bit size form, so the large-size path is what is checked here.
  Bytes mdat = Box("mdat", Bytes(64, 7), true);
  file.insert(file.end(), mdat.begin(), mdat.end());
  preview::Preview p = MakeOf(file, "mp4");
  EXPECT_EQ(p.Status, "ok");
  EXPECT_EQ(p.Facts, (std::vector<preview::Fact>{{"Length", "01:00"}, {"Picture", "1920 \u00d7 1080"}}));

  // Boxes nested deeper than six levels are not looked into.
  Bytes deep = Box("tkhd", tkhd);
  // The loop alternates mdia and trak, and the outermost box is trak (i = 5). With moov around
  // them, seven boxes lie above tkhd, so its size is never reached.
  for (int i = 0; i < 6; i++) deep = Box(i % 2 ? "trak" : "mdia", deep);
  Bytes nested = Box("ftyp", B("isom\0\0\0\0isom"));
  Bytes m = Box("moov", deep);
  nested.insert(nested.end(), m.begin(), m.end());
  EXPECT_EQ(FactOf(MakeOf(nested, "mp4"), "Picture"), "<none>");
}

TEST(ClockTest, RoundsToWholeSeconds) {
  struct Case {
    double s;
    const char* text;
  } cases[] = {{0, "00:00"},        {0.5, "00:01"},        {59.4, "00:59"},      {59.5, "01:00"},
               {3599.4, "59:59"},   {3599.6, "1:00:00"},   {36061, "10:01:01"}};
  // Halves round up (0.5 gives 00:01 and 59.5 gives 01:00). Under an hour the text is mm:ss; from
  // an hour on it is h:mm:ss with unpadded hours. 3599.6 rounds to 3600, which is 1:00:00, and
  // 36061 is 10 h 1 min 1 s.
  for (const Case& c : cases) EXPECT_EQ(preview::clock(c.s), c.text) << c.s;
}

TEST_F(MediaTest, WavFormatLengthAndEnd) {
  Bytes w = File("w.wav");
  // Pinning the size keeps the length and cut expectations meaningful: 176,444 equals 44 + 44,100
  // × 2 × 2.
  ASSERT_EQ(w.size(), 176444u);
  preview::Preview p = MakeOf(w, "wav");
  EXPECT_EQ(p.Status, "ok");
  EXPECT_EQ(p.Message, "The sound file looks whole.");
  EXPECT_EQ(p.Facts, (std::vector<preview::Fact>{{"Format", "44100 Hz, 2 channel(s)"}, {"Length", "00:01"}}));

  // Cutting at 100,000 bytes leaves the data declared by the header reaching past the end.
  p = MakeOf(Truncated(w, 100000), "wav");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The end of the sound file is missing.");

  // The handler is picked by the extension and then checks the bytes' start against it, so MP3
  // bytes under a .wav name are reported as overwritten.
  p = MakeOf(File("a.mp3"), "wav");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message,
            "The start of this file does not look like a .WAV file: it was probably overwritten by "
            "another file.");
}

TEST_F(MediaTest, Mp3TagsLengthQualityAndOverwrites) {
  for (const char* f : {"a.mp3", "v4.mp3"}) {
    preview::Preview p = MakeOf(File(f), "mp3");
    EXPECT_EQ(p.Status, "ok") << f;
    EXPECT_EQ(p.Message, "The music file looks whole.");
    EXPECT_EQ(p.Facts, (std::vector<preview::Fact>{{"Title", "Gr\u00fc\u00dfe Title"},
                                                   {"Artist", "Someone"},
                                                   {"Album", "Albumname"},
                                                   {"Length", "00:05"},
                                                   {"Quality", "128 kbps"}}))
        << f;
  }

  Bytes mp3 = File("a.mp3");
  // The ID3v2 header is 10 bytes, and bytes 6..9 hold the tag size as four 7-bit (syncsafe) bytes.
  // Audio starts at 10 + size: bytes 00 00 02 01 give 10 + 256 + 1 = 267.
  size_t audio = 10 + (size_t(mp3[6]) << 21) + (size_t(mp3[7]) << 14) + (size_t(mp3[8]) << 7) + mp3[9];
  auto withGap = [&](size_t gap) {
    // withGap keeps the tag, inserts gap zero bytes, then appends the original audio, so only the
    // distance to the first frame changes.
    Bytes b(mp3.begin(), mp3.begin() + long(audio));
    b.insert(b.end(), gap, 0);
    b.insert(b.end(), mp3.begin() + long(audio), mp3.end());
    return b;
  };
  // The first frame is looked for up to 4,096 bytes after the tag.
  EXPECT_EQ(MakeOf(withGap(4000), "mp3").Status, "ok");
  preview::Preview p = MakeOf(withGap(5000), "mp3");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "No sound data was found in this MP3: it was probably overwritten.");

  // Overwritten right after the tag.
  Bytes zeroed = mp3;
  // Zeroing everything after the tag leaves no frame sync anywhere, whatever the search distance.
  std::fill(zeroed.begin() + long(audio), zeroed.end(), 0);
  EXPECT_EQ(MakeOf(zeroed, "mp3").Message, "No sound data was found in this MP3: it was probably overwritten.");

  // Overwritten in its second half.
  Bytes half = mp3;
  // Filling the second half with 0x33 keeps the tag and the early frames, so the Title is still
  // read while the frames stop partway.
  std::fill(half.begin() + long(half.size() / 2), half.end(), 0x33);
  p = MakeOf(half, "mp3");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The music stops before the end of the file: part of it was overwritten.");
  EXPECT_EQ(FactOf(p, "Title"), "Gr\u00fc\u00dfe Title");
}

TEST(Id3Test, TextEncodingsAndLimits) {
  struct Case {
    std::string data;
    std::string text;
  } cases[] = {
      {std::string("\x00" "caf\xe9  \x00\x00", 9), "caf\u00e9"},                  // ISO-8859-1
      {std::string("\x01\xff\xfeH\x00i\x00\x00\x00", 9), "Hi"},                  // UTF-16 LE mark
      {std::string("\x01\xfe\xff\x00H\x00i\x00\x00", 9), "Hi"},                  // UTF-16 BE mark
      {std::string("\x01H\x00i\x00", 5), "Hi"},                                  // UTF-16, no mark
      {std::string("\x02\x00H\x00i", 5), "Hi"},                                  // UTF-16 BE
      {std::string("\x03gr\xc3\xbc\xc3\x9f \x00", 9), "gr\u00fc\u00df"},         // UTF-8
      {"\x03" + std::string(119, 'a') + "\xc3\xa9", std::string(119, 'a')},  // cut mid-character
      {std::string("\x03\xff ok", 5), " ok"},                                    // invalid byte dropped
  };
  // The first byte selects the encoding: 0 Latin-1, 1 UTF-16 (with a byte-order mark, or
  // little-endian without one), 2 UTF-16BE, 3 UTF-8. Trailing spaces and NULs are trimmed. In the
  // 119-'a' case the two-byte é crosses the length limit and is dropped whole, not split.
  for (const Case& c : cases) EXPECT_EQ(preview::id3Text(B(c.data)), c.text);

  // Frames: a zero-size frame or padding ends the list; sizes past the end too.
  auto frame = [](const std::string& id, const std::string& data) {
    std::string f = id;
    // Each frame is its ID, a 4-byte big-endian size and 2 flag bytes, followed by the body.
    for (int s = 24; s >= 0; s -= 8) f += char(data.size() >> s);
    return f + std::string(2, '\0') + data;
  };
  // TXXX yields no fact. The ten NUL bytes read as padding and end the list, so the TALB frame
  // after them never gives an Album.
  std::string tag = frame("TIT2", std::string("\x03T1", 3)) + frame("TXXX", "zz") +
                    frame("TPE1", std::string("\x03" "A1", 3)) + std::string(10, '\0') +
                    frame("TALB", std::string("\x03" "B1", 3));
  EXPECT_EQ(preview::id3(B(tag), 3), (std::vector<preview::Fact>{{"Title", "T1"}, {"Artist", "A1"}}));
  std::string over = frame("TIT2", std::string("\x03T1", 3));
  // Byte 7 is the size's low byte. A size of 50 is larger than the 3-byte body, so that frame and
  // the rest of the list give nothing.
  over[7] = 50;  // runs past the end
  EXPECT_TRUE(preview::id3(B(over), 3).empty());
}

TEST_F(MediaTest, ProgramsShowTheirVersionFacts) {
  Bytes exe = File("hello.exe");
  preview::Preview p = MakeOf(exe, "exe");
  EXPECT_EQ(p.Type, "info");
  EXPECT_EQ(p.Status, "ok");
  EXPECT_EQ(p.Message, "The program's structure looks right.");
  EXPECT_EQ(p.Facts, (std::vector<preview::Fact>{{"Product", "Example Tool"},
                                                 {"Version", "2.1.0.5"},
                                                 {"Description", "Example Tool for tests"},
                                                 {"Company", "Velmar Test Works"},
                                                 {"Original name", "example.exe"},
                                                 {"Type", "64-bit program"},
                                                 {"Digital signature", "No"}}));

  // Without its last 512 bytes the headers still parse, so Type is still reported, but the extents
  // they declare pass the end of the file.
  p = MakeOf(Truncated(exe, exe.size() - 512), "exe");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message,
            "The program is shorter than its own headers say: it is incomplete and will probably "
            "not run.");
  EXPECT_EQ(FactOf(p, "Type"), "64-bit program");

  Bytes broken = exe;
  broken[60] = 0x10, broken[61] = 0x00;  // the PE header offset points into the DOS header
  p = MakeOf(broken, "exe");
  EXPECT_EQ(p.Status, "damaged");
  EXPECT_EQ(p.Message, "The start of this program is damaged: it will probably not run.");
  // With an unreadable start, no fact at all is reported, not even Type.
  EXPECT_TRUE(p.Facts.empty());
}

}  // namespace
}  // namespace preview_test
