// Camera raw files and TIFF pictures: shown by the largest JPEG preview the
// camera embedded (through the JPEG decoder), a TIFF also by libtiff, with
// the photo's EXIF facts. A raw file whose parts reach past its end is
// damaged whatever its preview shows.
#include <algorithm>
#include <cctype>

#include "carve/exif.h"
#include "preview/handlers.h"
#include "preview/picture.h"
#include "vol/device.h"

namespace preview {

namespace {

constexpr int kMaxTries = 4;

// The first of the JPEGs, largest first, that decodes.
Preview largestJpeg(vol::ReaderAt& r, std::vector<carve::Span> jpegs) {
  std::sort(jpegs.begin(), jpegs.end(), [](const carve::Span& a, const carve::Span& b) { return a.len > b.len; });
  int tries = 0;
  for (const carve::Span& s : jpegs) {
    if (s.len > MaxPictureBytes || tries >= kMaxTries) continue;
    std::vector<uint8_t> b = readSome(r, s.off, size_t(s.len));
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) continue;
    tries++;
    Preview p = decoded(b, DecoderFor("jpg"), true);
    if (p.Type == "image") return p;
  }
  return {};
}

Preview cannotShow(std::string ext) {
  for (char& c : ext) c = char(std::toupper(uint8_t(c)));
  return info("ok", "This photo format cannot be shown here, but its start looks right.", {{"Format", ext}});
}

}  // namespace

Preview rawPhoto(vol::ReaderAt& r, int64_t size, const std::string& ext) {
  std::vector<carve::Span> jpegs;
  ExifFacts ex;
  bool whole = true;
  if (ext == "raf") {
    // The JPEG preview's place is in the header; its EXIF is the photo's.
    std::vector<uint8_t> h = readSome(r, 0, 148);
    if (h.size() < 148) return info("damaged", "The picture is damaged: its header could not be read.");
    const carve::Span j{base::U32be(h, 84), base::U32be(h, 88)};
    for (size_t at : {84, 92, 100})
      if (int64_t(base::U32be(h, at)) + base::U32be(h, at + 4) > size) whole = false;
    if (j.off > 0 && j.len > 0 && j.off + j.len <= size) {
      jpegs.push_back(j);
      ex = exif(readSome(r, j.off, size_t(std::min<int64_t>(j.len, 262144))));
    }
  } else {
    const carve::TiffFacts f = carve::WalkTiff(carve::AtOf(r, size), size);
    if (!f.tiff) return info("damaged", "The picture is damaged: its header could not be read.");
    jpegs = f.jpegs;
    whole = !f.outside;
    ex = {carve::ExifTime(f.texts.Original, 0, 9999), f.texts.Model};
  }

  Preview p = largestJpeg(r, jpegs);
  if (p.Status == "ok") p.Message = "The photo's preview picture opens correctly.";
#ifdef VM_HAVE_TIFF
  if (p.Type.empty() && (ext == "tif" || ext == "tiff")) {
    if (size > MaxPictureBytes) return info("unknown", "This picture is too large to preview.");
    p = decoded(readSome(r, 0, size_t(size)), TiffDecoder(), false);
  }
#endif
  if (p.Type.empty()) p = cannotShow(ext);
  if (!p.Facts.empty() && (p.Facts[0].first == "Size" || p.Facts[0].first == "Format")) addExif(p, ex);
  if (!whole) {
    p.Status = "damaged";
    p.Message = "The photo is incomplete: its end is missing or was overwritten.";
  }
  return p;
}

}  // namespace preview
