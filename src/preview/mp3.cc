// MP3 files: the tag's title, artist and album, then the chain of frames
// for the length and quality, and whether the sound runs to the file's end.
#include <algorithm>

#include "base/format.h"
#include "carve/mp3.h"
#include "preview/handlers.h"

namespace preview {

namespace {

constexpr int64_t kMaxFrames = 200000;
constexpr int64_t kMaxSkip = 4096;  // bytes searched for the first frame

// Serves small reads from a larger buffer, since frames are read 4 bytes
// at a time.
class Window {
 public:
  Window(vol::ReaderAt& r, int64_t size) : r_(r), size_(size) {}
  // The 4 bytes at pos, or an empty span when they cannot all be read.
  base::ByteSpan four(int64_t pos) {
    if (pos < base_ || pos + 4 > base_ + int64_t(buf_.size())) {
      base_ = pos;
      buf_ = readSome(r_, pos, size_t(std::min<int64_t>(kChunk, size_ - pos)));
    }
    if (pos + 4 > base_ + int64_t(buf_.size())) return {};
    return base::ByteSpan(buf_).subspan(size_t(pos - base_), 4);
  }

 private:
  static constexpr int64_t kChunk = 65536;
  vol::ReaderAt& r_;
  int64_t size_;
  int64_t base_ = 0;
  std::vector<uint8_t> buf_;
};

}  // namespace

Preview mp3(vol::ReaderAt& r, int64_t size, base::ByteSpan first) {
  int64_t pos = 0;
  std::vector<Fact> tagFacts;
  // A tag whose size is not synchsafe is not read: the frames are looked for
  // from the start.
  if (const int64_t tag = carve::Synchsafe(first.subspan(std::min<size_t>(first.size(), 6)));
      tag >= 0 && base::HasAt(first, 0, "ID3")) {
    pos = 10 + tag;
    size_t tagEnd = size_t(std::min<int64_t>(pos, int64_t(first.size())));
    tagFacts = id3(first.subspan(10, tagEnd - 10), first[3]);
  }

  Window win(r, size);
  int64_t frames = 0, samples = 0, skipped = 0;
  int rate = 0, kbps = 0;
  while (pos < size && frames < kMaxFrames) {
    base::ByteSpan h = win.four(pos);
    if (h.empty()) break;
    carve::Frame f = carve::MP3Frame(h);
    if (f.length >= 24) {
      pos += f.length;
      samples += f.samples;
      rate = f.rate;
      kbps = f.kbps;
      frames++;
    } else if (frames == 0 && skipped < kMaxSkip) {
      pos++;
      skipped++;
    } else {
      break;
    }
  }

  if (frames < 8)
    return info("damaged", "No sound data was found in this MP3: it was probably overwritten.");
  Preview p = info("ok", "The music file looks whole.", std::move(tagFacts));
  p.Facts.push_back({"Length", clock(double(samples) / rate)});
  p.Facts.push_back({"Quality", base::Sprintf("%d kbps", kbps)});
  if (pos < size - 256) {
    p.Status = "damaged";
    p.Message = "The music stops before the end of the file: part of it was overwritten.";
  }
  return p;
}

}  // namespace preview
