// The picture preview: header first, then the whole picture, then its
// thumbnail; a JPEG also gets its EXIF facts and the grey-tail check.
#include <fmt/format.h>

#include <algorithm>

#include "base/format.h"
#include "preview/handlers.h"
#include "preview/picture.h"

namespace preview {

// Extensions matching none of the four names, including "jpg", "jpeg" and unknown ones, get the
// JPEG decoder; the five decoders are function-local statics, so the returned reference stays
// valid for the program's life.
const Decoder& DecoderFor(const std::string& ext) {
  static const Decoder jpeg{jpegDimensions, jpegDecode}, png{pngDimensions, pngDecode},
      gif{gifDimensions, gifDecode}, webp{webpDimensions, webpDecode},
      bmp{bmpDimensions, bmpDecode};
  if (ext == "webp") return webp;
  if (ext == "bmp") return bmp;
  if (ext == "gif") return gif;
  if (ext == "png") return png;
  return jpeg;
}

// Samples the bottom row every step-th column: a 640-pixel-wide picture gives step 10 and 64
// samples, of which at least 61 must be exactly (128,128,128); a picture under 61 pixels wide
// never qualifies.
bool greyTail(const Picture& pic) {
  if (pic.height < 32) return false;
  int step = std::max(1, pic.width / 64);
  int grey = 0;
  for (int x = 0; x < pic.width; x += step) {
    const uint8_t* px = pic.at(x, pic.height - 1);
    if (px[0] == 128 && px[1] == 128 && px[2] == 128) grey++;
  }
  return grey > 60;
}

namespace {

// Zero-padded day.month.year hours:minutes in the local time zone.
std::string takenText(base::Time t) {
  base::Civil c = base::LocalCivil(t);
  return fmt::format("{:02d}.{:02d}.{:04d} {:02d}:{:02d}", c.day, c.month, c.year, c.hour, c.min);
}

}  // namespace

// The Size fact states the full dimensions even when the decoder returned a reduced picture; if
// the thumbnail cannot be made, the type falls to "info" while status and Size stay.
Preview shown(const Picture& pic, Dimensions full) {
  Preview p;
  p.Type = "image";
  p.Status = "ok";
  p.Message = "The picture opens correctly.";
  p.Facts.push_back({"Size", base::Sprintf("%d \u00d7 %d", full.width, full.height)});
  base::Result<std::vector<uint8_t>> jpg = thumbnail(pic, full);
  if (!jpg) {
    p.Type = "info";
    return p;
  }
  p.Image = std::move(*jpg);
  return p;
}

Preview decoded(base::ByteSpan data, const Decoder& dec, bool jpegChecks) {
  base::Result<Dimensions> dim = dec.dimensions(data);
  if (!dim) return info("damaged", "The picture is damaged: its header could not be read.");
  int w = dim->width, h = dim->height;
  // Multiplying in 64 bits keeps 60000 × 60000 (3.6e9) from overflowing int before the comparison.
  if (w < 1 || h < 1 || int64_t(w) * int64_t(h) > MaxPicturePixels)
    return info("unknown", base::Sprintf("This picture is too large to preview (%d \u00d7 %d).", w, h));

  // A decoder may hand back a reduced picture, but never smaller than the
  // thumbnail, nor too small for the grey-tail check to judge its bottom row.
  Dimensions thumb = thumbnailSize(w, h);
  // For example, a 4000 × 3000 picture asks for at least 128 × 32, or more where its thumbnail is
  // larger.
  Dimensions want{std::max(thumb.width, std::min(w, 128)), std::max(thumb.height, std::min(h, 32))};
  base::Result<Picture> pic = dec.decode(data, want);
  if (!pic) {
    // The error kind separates data that ran out from any other decode failure.
    if (pic.error().Is(base::ErrKind::UnexpectedEof))
      return info("damaged", "The picture is incomplete: its end is missing or was overwritten.");
    return info("damaged", "The picture is damaged: it could not be opened.");
  }
  Preview p = shown(*pic, *dim);
  if (jpegChecks && greyTail(*pic)) {
    p.Status = "damaged";
    p.Message = "The lower part of the picture is missing (grey): part of the file was overwritten.";
  }
  return p;
}

void addExif(Preview& p, const ExifFacts& ex) {
  // Camera goes in first and Taken is then inserted before it, so the order becomes Size, Taken,
  // Camera, then the rest.
  auto at = p.Facts.empty() ? p.Facts.end() : p.Facts.begin() + 1;  // after "Size" or "Format"
  if (!ex.model.empty()) at = p.Facts.insert(at, {"Camera", ex.model});
  if (!ex.taken.IsZero()) p.Facts.insert(at, {"Taken", takenText(ex.taken)});
}

Preview photo(vol::ReaderAt& r, int64_t size, const std::string& ext) {
  // Rejected before any byte is read; a negative size reads nothing.
  if (size > MaxPictureBytes) return info("unknown", "This picture is too large to preview.");
  std::vector<uint8_t> data = readSome(r, 0, size_t(std::max<int64_t>(size, 0)));
  const bool jpeg = ext == "jpg" || ext == "jpeg";
  Preview p = decoded(data, DecoderFor(ext), jpeg);
  if (jpeg && !p.Facts.empty()) addExif(p, exif(data));  // facts only when it decoded
  return p;
}

}  // namespace preview
