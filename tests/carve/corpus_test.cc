// The scanner over an image of real files laid at aligned offsets between
// noise: every file is found at its offset with its exact size (the bytes
// read back through Content are the file's), the right extension and its
// facts, and nothing is reported from inside another file.
#include <gtest/gtest.h>

#include <map>

#include "carve/carve.h"
#include "base/format.h"
#include "corpus.h"
#include "found/content.h"
#include "found/file.h"
#include "found/kinds.h"

namespace carve {
namespace {

// The result expected for one corpus file. Model is compared with Hit::Model, taken with
// LocalText(Hit::Taken), program with Hit::Name, and note must appear somewhere inside Hit::Note.
struct Expect {
  std::string name;
  std::string ext;  // empty: the file must not be carved
  std::string model = {};
  std::string taken = {};  // local "YYYY-MM-DD HH:MM:SS"
  std::string program = {};
  std::string note = {};  // a part of the program's note
};

// Files are laid into the image in this order, so each file's neighbours in the image are the
// entries listed beside it. The list is built once and shared by every instantiation of the test.
const std::vector<Expect>& Corpus() {
  static const std::vector<Expect> files = {
      {"photo-exif.jpg", "jpg", "Velmar Cam X1", "2021-07-04 13:22:10"},
      {"photo-mm.jpg", "jpg", "Big Endian Cam", "2022-12-31 23:59:58"},
      {"document.pdf", "pdf"},
      {"small.pdf", "pdf"},
      {"linearized.pdf", "pdf"},
      {"photo-progressive.jpg", "jpg"},
      {"picture.png", "png"},
      {"document.docx", "docx"},
      {"frame-ffmpeg.jpg", "jpg"},
      {"picture.gif", "gif"},
      {"animation.gif", "gif"},
      {"document.odt", "odt"},
      {"picture.bmp", "bmp"},
      {"slides.pptx", "pptx"},
      {"picture.webp", "webp"},
      {"picture.tif", "tif", "Velmar Scan T2", "2020-02-29 08:15:00"},
      {"camera.cr2", "cr2", "Canon EOS 350D DIGITAL", "2005-08-03 18:59:18"},
      {"tiled.tif", "tif"},
      {"camera.nef", "nef", "NIKON D70", "2004-06-09 16:02:35"},
      {"pages.tif", "tif"},
      {"camera.dng", "dng", "Canon EOS 350D DIGITAL", "2005-08-03 18:59:18"},
      {"exiftool.tif", "tif", "Canon EOS DIGITAL REBEL", "2004-02-20 08:07:49"},
      {"geo.tif", "tif"},
      {"camera.raf", "raf", "FinePix S5Pro", "2007-05-22 13:58:30"},
      {"camera.cr3", "cr3", "Canon EOS M50", "2018-02-21 12:08:56"},
      {"photo.heic", "heic", "Phone Cam 12", "2023-05-06 07:08:09"},
      {"photo.avif", "avif", "Phone Cam 13", "2024-06-07 08:09:10"},
      {"picture.psd", "psd"},
      {"raw.psd", "psd"},
      {"large.psb", "psb"},
      {"messages.sqlite", "sqlite"},
      {"big-pages.sqlite", "sqlite"},
      {"book.epub", "epub"},
      {"archive.zip", "zip"},
      {"commented.zip", "zip"},
      {"sheet.xlsx", "xlsx"},
      {"app.apk", "apk"},
      {"template.odt", "odt"},
      {"archive.7z", "7z"},
      {"package.msi", "msi"},
      {"movie.mp4", "mp4"},
      {"faststart.mp4", "mp4"},
      {"clip.mov", "mov"},
      {"song.m4a", "m4a"},
      {"song.mp3", "mp3"},
      {"tagged.mp3", "mp3"},
      {"movie.mkv", "mkv"},
      {"movie.webm", "webm"},
      {"sound.wav", "wav"},
      {"clip.avi", "avi"},
      {"gui.exe", "exe", "", "", "Example Tool 2.1.0.5.exe",
       "Program: Example tool for carving, Velmar Labs. Not signed"},
      {"library.dll", ""},
      {"console.exe", "exe", "", "", "", "Program. Not signed"},
      {"signed.exe", "exe", "", "", "Example Tool 2.1.0.5.exe", "Digitally signed"},
      {"setup.exe", "exe", "", "", "Example Tool 2.1.0.5 setup.exe",
       "Program: Example Tool installer, Velmar Labs. NSIS installer: its full length is known."},
      // Signed: the certificate ends it, and no installer kind is looked for.
      {"signed-setup.exe", "exe", "", "", "Example Tool 2.1.0.5.exe", "Digitally signed"},
  };
  return files;
}

// The kind each extension must lead to in the found-file table.
std::string kindOf(const std::string& ext) {
  // This table is kept apart from the found-file tables, so a change to the kinds there shows up
  // as a mismatch here. An extension missing from it gives "?", which no kind text is expected to
  // equal.
  static const std::map<std::string, std::string> kinds = {
      {"jpg", "photo"},     {"png", "photo"},     {"gif", "photo"},     {"bmp", "photo"},
      {"webp", "photo"},    {"pdf", "document"},  {"docx", "document"}, {"odt", "document"},
      {"pptx", "document"}, {"epub", "document"}, {"xlsx", "document"}, {"zip", "archive"},
      {"apk", "archive"},   {"7z", "archive"},    {"msi", "program"},   {"exe", "program"},
      {"mp4", "video"},     {"mov", "video"},     {"mkv", "video"},     {"webm", "video"},
      {"avi", "video"},     {"mp3", "audio"},     {"m4a", "audio"},     {"wav", "audio"},
      {"tif", "photo"},     {"cr2", "photo"},     {"nef", "photo"},     {"dng", "photo"},
      {"rw2", "photo"},     {"raf", "photo"},     {"cr3", "photo"},     {"heic", "photo"},
      {"avif", "photo"},    {"psd", "photo"},     {"psb", "photo"},     {"sqlite", "document"}};
  auto it = kinds.find(ext);
  return it == kinds.end() ? "?" : it->second;
}

// Pads to two digits: 7 gives "07", and 12 stays "12".
std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string LocalText(base::Time t) {
  // A zero time gives empty text, which matches the default taken of files that carry no date.
  if (t.IsZero()) return "";
  base::Civil c = base::LocalCivil(t);
  return base::Sprintf("%d-%s-%s %s:%s:%s", c.year, Two(c.month), Two(c.day), Two(c.hour),
                       Two(c.min), Two(c.sec));
}

// The sector grid of one run. Files start at base + k * align, and the same pair goes to both
// ImageBuilder and the scanner's Options.
struct Layout {
  int64_t align, base;
};

class CorpusScan : public ::testing::TestWithParam<Layout> {};

TEST_P(CorpusScan, FindsEveryFileWhole) {
  const Layout layout = GetParam();
  // The fixed seed makes the noise, and so every offset, the same on each run.
  carvetest::ImageBuilder img(layout.align, layout.base, 42);
  std::map<int64_t, const Expect*> byOff;
  std::map<std::string, std::vector<uint8_t>> data;
  for (const Expect& e : Corpus()) {
    data[e.name] = carvetest::CorpusFile(e.name);
    carvetest::Planted p = img.Put(e.name, data[e.name]);
    // Every file is laid into the image, but only files with an extension are recorded. A hit at
    // the offset of one with an empty extension (library.dll) is then reported as unexpected.
    if (!e.ext.empty()) byOff[p.off] = &e;
  }
  // The noise after the last file keeps that file's end away from the end of the device.
  img.Noise(100000);
  vol::MemDevice dev(img.Take());

  std::vector<Hit> hits;
  int64_t lastProgress = 0;
  Options opt{layout.align, layout.base, nullptr};
  Region all{0, dev.Size()};
  base::Status st = Scan(std::stop_token(), dev, dev.Size(), {&all, 1}, opt,
                         [&](int64_t done) { lastProgress = done; },
                         [&](Hit h) { hits.push_back(std::move(h)); });
  ASSERT_TRUE(st) << st.error().text();
  // The final progress equals the device size less base. For Layout{4096, 2048} it is dev.Size() -
  // 2048, so the scan counts only the bytes from base on.
  EXPECT_EQ(lastProgress, dev.Size() - layout.base);

  std::map<int64_t, const Hit*> found;
  // Any hit at an offset where no carvable file was laid fails. Hits are keyed by offset, so a
  // second hit at the same offset replaces the first in found.
  for (const Hit& h : hits) {
    EXPECT_TRUE(byOff.count(h.Off)) << "unexpected hit at " << h.Off << " (" << h.Ext << ", "
                                    << h.Size << " bytes)";
    found[h.Off] = &h;
  }
  for (auto [off, e] : byOff) {
    SCOPED_TRACE(e->name);
    auto it = found.find(off);
    // A missing file is reported and the loop goes on to the remaining files.
    if (it == found.end()) {
      ADD_FAILURE() << e->name << " was not found";
      continue;
    }
    const Hit& h = *it->second;
    EXPECT_EQ(h.Ext, e->ext);
    // The kind is reached through the found-file tables from the hit's extension and checked
    // against the local table, so both the extension and its kind mapping are tested.
    EXPECT_EQ(found::TextOf(found::KindOf(h.Ext)), kindOf(e->ext));
    EXPECT_EQ(h.Model, e->model);
    EXPECT_EQ(LocalText(h.Taken), e->taken);
    EXPECT_EQ(h.Name, e->program);
    // The note is checked only when one is expected, and only as a substring of the hit's note.
    if (!e->note.empty()) {
      EXPECT_NE(h.Note.find(e->note), std::string::npos) << h.Note;
    }
    const std::vector<uint8_t>& want = data[e->name];
    // A wrong size ends the whole test, not just this file, because reading back the content
    // relies on it.
    ASSERT_EQ(h.Size, int64_t(want.size()));

    // A one-extent found::File at the hit reads the bytes back the way a recovered file would be
    // read. They must equal the corpus file byte for byte.
    found::File f;
    f.Size = h.Size;
    f.Extents = {{h.Off, h.Size}};
    auto content = found::Content(&dev, f);
    ASSERT_TRUE(content) << content.error().text();
    std::vector<uint8_t> got(want.size());
    ASSERT_EQ((*content)->ReadAt(got, 0).n, got.size());
    EXPECT_TRUE(got == want) << "content differs";
  }
}

// Two grids: 512-byte sectors from offset 0, and 4096-byte clusters that start 2048 bytes in. Test
// names carry only the alignment, so each layout needs its own align value.
INSTANTIATE_TEST_SUITE_P(Layouts, CorpusScan,
                         ::testing::Values(Layout{512, 0}, Layout{4096, 2048}),
                         [](const auto& info) {
                           return "align" + std::to_string(info.param.align);
                         });

}  // namespace
}  // namespace carve
