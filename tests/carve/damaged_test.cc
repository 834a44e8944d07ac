// Real files cut short or partly overwritten by the next file: formats with
// an end marker give no hit (and the file that overwrote them is found
// whole); formats whose header states their length keep that length; an
// MP3 ends with the frame that the cut falls in.
#include <gtest/gtest.h>

#include "carve/carve.h"
#include "carve/mp3.h"
#include "corpus.h"
#include "helpers.h"

namespace carve {
namespace {

enum class Cut { NoHit, StatedLength, Shorter };

TEST(Damaged, CutShortAndFollowedByZeros) {
  struct Case {
    const char* file;
    Cut want;
  } cases[] = {
      {"photo-exif.jpg", Cut::NoHit},       {"photo-progressive.jpg", Cut::NoHit},
      {"picture.png", Cut::NoHit},          {"picture.gif", Cut::NoHit},
      {"document.pdf", Cut::NoHit},
      {"linearized.pdf", Cut::Shorter},  // its first-page section has a marker of its own
      {"archive.zip", Cut::NoHit},          {"document.docx", Cut::NoHit},
      {"book.epub", Cut::NoHit},            {"picture.bmp", Cut::StatedLength},
      {"picture.webp", Cut::StatedLength},  {"sound.wav", Cut::StatedLength},
      {"clip.avi", Cut::StatedLength},      {"archive.7z", Cut::StatedLength},
      {"movie.mkv", Cut::StatedLength},     {"movie.webm", Cut::StatedLength},
      {"faststart.mp4", Cut::StatedLength},  // the index comes first; the media box states the rest
      {"movie.mp4", Cut::Shorter},           // the index after the media is lost
      {"clip.mov", Cut::Shorter},           {"song.mp3", Cut::Shorter},
      {"gui.exe", Cut::StatedLength},
      {"setup.exe", Cut::Shorter},  // the installer data's header is lost: the sections' end
      {"picture.tif", Cut::StatedLength}, {"camera.cr2", Cut::StatedLength},
      {"camera.nef", Cut::StatedLength}, {"camera.raf", Cut::StatedLength},
      {"photo.heic", Cut::StatedLength}, {"picture.psd", Cut::Shorter},  // its compression now reads 0
      {"raw.psd", Cut::StatedLength},    {"messages.sqlite", Cut::StatedLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto whole = carvetest::CorpusFile(c.file);
    carvetest::ImageBuilder img(512, 0, 7);
    auto half = std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2);
    carvetest::Planted p = img.Put(c.file, half);
    img.Zeros(int64_t(whole.size()) * 2 + (1 << 20));
    auto hits = carvetest::CarveAll(img.Take());
    const Hit* at = nullptr;
    for (const Hit& h : hits) {
      EXPECT_EQ(h.Off, p.off) << "a hit elsewhere";
      if (h.Off == p.off) at = &h;
    }
    switch (c.want) {
      case Cut::NoHit:
        EXPECT_EQ(at, nullptr);
        break;
      case Cut::StatedLength:
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->Size, int64_t(whole.size()));
        break;
      case Cut::Shorter:
        ASSERT_NE(at, nullptr);
        EXPECT_LT(at->Size, int64_t(whole.size()));
        break;
    }
  }
}

TEST(Damaged, Mp3EndsWithTheFrameTheCutFallsIn) {
  auto whole = carvetest::CorpusFile("song.mp3");
  const int64_t cut = int64_t(whole.size()) / 2;
  // Walk the frames of the whole file to the one that holds the cut.
  int64_t pos = 10 + (int64_t(whole[6]) << 21 | whole[7] << 14 | whole[8] << 7 | whole[9]);
  while (pos <= cut) pos += MP3Frame(base::ByteSpan(whole).subspan(size_t(pos))).length;
  whole.resize(size_t(cut));
  EXPECT_EQ(carvetest::SizeAt0(whole, 100000), pos);
}

TEST(Damaged, OverwrittenByTheNextFile) {
  struct Case {
    const char* first;
    const char* second;
  } cases[] = {
      {"photo-exif.jpg", "photo-mm.jpg"},   {"picture.png", "picture.png"},
      {"picture.gif", "animation.gif"},     {"document.pdf", "small.pdf"},
      {"archive.zip", "commented.zip"},
      {"document.docx", "slides.pptx"},     {"photo-progressive.jpg", "picture.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    carvetest::ImageBuilder img(512, 0, 11);
    carvetest::Planted a = img.PutFile(c.first);
    img.Cut(a.off + a.size / 2);
    carvetest::Planted b = img.PutFile(c.second);
    img.Noise(1 << 16);
    auto hits = carvetest::CarveAll(img.Take());
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Off, b.off);
    EXPECT_EQ(hits[0].Size, b.size);
  }

  // A linearised PDF keeps the part up to its first-page marker; the file
  // that overwrote the rest is found whole.
  carvetest::ImageBuilder img(512, 0, 12);
  carvetest::Planted a = img.PutFile("linearized.pdf");
  img.Cut(a.off + a.size / 2);
  carvetest::Planted b = img.PutFile("document.pdf");
  img.Noise(1 << 16);
  auto hits = carvetest::CarveAll(img.Take());
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].Off, a.off);
  EXPECT_LE(hits[0].Off + hits[0].Size, b.off);
  EXPECT_EQ(hits[1].Off, b.off);
  EXPECT_EQ(hits[1].Size, b.size);
}

}  // namespace
}  // namespace carve
