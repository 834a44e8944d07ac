// ISO base media files (MP4, QuickTime, 3GP, M4A): the box tree tells the
// length, the picture size, and whether the index (moov) and the data
// (mdat) are there and the last box ends within the file.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "carve/box.h"
#include "preview/handlers.h"

namespace preview {

// Rounds to the nearest second and treats negatives as 0. Under an hour the form is mm:ss,
// otherwise h:mm:ss: 59.5 gives "01:00", and 3725.4 gives "1:02:05".
std::string clock(double seconds) {
  int64_t t = int64_t(std::floor(std::max(seconds, 0.0) + 0.5));
  if (t < 3600) return fmt::format("{:02d}:{:02d}", t / 60, t % 60);
  return fmt::format("{}:{:02d}:{:02d}", t / 3600, t / 60 % 60, t % 60);
}

namespace {

// Boxes nested 6 or more levels deep are not read.
constexpr int kMaxDepth = 6;
// The count is shared by the whole walk, nested levels included.
constexpr int64_t kMaxBoxes = 1000000;  // a real file has far fewer

// Holds what the recursive walk finds; zero and false mean not found.
struct BoxWalk {
  vol::ReaderAt& r;
  int64_t boxes = 0;
  bool moov = false, mdat = false;
  uint64_t end = 0;
  double seconds = 0;
  int64_t width = 0, height = 0;

  void walk(uint64_t off, uint64_t limit, int depth) {
    if (depth >= kMaxDepth) return;
    // A full 8-byte header must fit before limit. off + 8 > off stops the loop if the addition
    // wraps around.
    while (off + 8 <= limit && off + 8 > off && boxes++ < kMaxBoxes) {
      std::vector<uint8_t> h = readSome(r, int64_t(std::min<uint64_t>(off, INT64_MAX)), 16);
      const carve::BoxHeader box = carve::ReadBox(h);
      if (box.length == 0) return;
      // A size of 0 makes the box run to the end of its container.
      const uint64_t size = box.size == 0 ? limit - off : box.size;
      // A box smaller than its own header ends this level, which also guarantees that off moves
      // forward.
      if (size < uint64_t(box.length)) return;
      // The box end saturates at UINT64_MAX instead of wrapping.
      uint64_t e = size > UINT64_MAX - off ? UINT64_MAX : off + size;
      // Only top-level boxes set end, so it ends up as the end of the last top-level box read.
      if (depth == 0) end = e;
      // Children are bounded by both their own box and the parent's limit.
      uint64_t bodyEnd = std::min(limit, e);
      uint64_t body = off + uint64_t(box.length);
      const std::string_view type = box.type;
      if (type == "moov") {
        moov = true;
        walk(body, bodyEnd, depth + 1);
      } else if (type == "trak" || type == "mdia") {
        walk(body, bodyEnd, depth + 1);
      } else if (type == "mdat") {
        mdat = true;
      } else if (type == "mvhd") {
        // 32 bytes cover the version-1 duration, which runs from byte 24 to byte 32.
        movieHeader(content(body, bodyEnd, 32));
      } else if (type == "tkhd") {
        // 100 bytes cover the version-1 height, which runs from byte 92 to byte 96.
        trackHeader(content(body, bodyEnd, 100));
      }
      off = e;
    }
  }

  std::vector<uint8_t> content(uint64_t body, uint64_t bodyEnd, size_t n) {
    // A body that starts at or past the box end gives an empty span, which the header readers
    // ignore.
    if (body >= bodyEnd || body > INT64_MAX) return {};
    return readSome(r, int64_t(body), size_t(std::min<uint64_t>(n, bodyEnd - body)));
  }

  void movieHeader(base::ByteSpan b) {
    if (b.empty()) return;
    uint64_t scale, duration;
    // Version 1 uses 64-bit times, which moves the timescale to byte 20 and the 64-bit duration to
    // byte 24. Version 0 has them at bytes 12 and 16.
    if (b[0] == 1) {
      scale = base::U32be(b, 20);
      duration = base::U64be(b, 24);
    } else {
      scale = base::U32be(b, 12);
      duration = base::U32be(b, 16);
    }
    if (scale != 0) seconds = double(duration) / double(scale);
  }

  void trackHeader(base::ByteSpan b) {
    if (b.empty()) return;
    size_t at = b[0] == 1 ? 88 : 76;
    // Sizes are 16.16 fixed point, and the shift drops the fraction: 0x07800000 gives 1920.
    int64_t w = base::U32be(b, at) >> 16, h = base::U32be(b, at + 4) >> 16;
    // The widest track wins, so zero-width tracks never replace a picture size.
    if (w > width) width = w, height = h;
  }
};

}  // namespace

Preview video(vol::ReaderAt& r, int64_t size) {
  BoxWalk w{r};
  // A negative size counts as 0, so nothing is walked and the index reads as missing.
  uint64_t fileSize = uint64_t(std::max<int64_t>(size, 0));
  w.walk(0, fileSize, 0);
  Preview p = info("ok", "The video looks whole: its index and its picture data are in place.");
  if (w.seconds > 0) p.Facts.push_back({"Length", clock(w.seconds)});
  if (w.width > 0) p.Facts.push_back({"Picture", fmt::format("{} \u00d7 {}", w.width, w.height)});
  // Only one message is kept: a missing index outranks missing data, which outranks a truncated
  // end.
  if (!w.moov) {
    p.Status = "damaged";
    p.Message = "The video's index (moov) is missing: most players will not open it.";
  } else if (!w.mdat) {
    p.Status = "damaged";
    p.Message = "The video's picture data is missing.";
  } else if (fileSize < w.end) {
    p.Status = "damaged";
    p.Message = "The end of the video is missing: it may stop early or not open.";
  }
  return p;
}

}  // namespace preview
