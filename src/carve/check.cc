// Checking the bytes of a file that is already placed (a deleted file read
// one way or another) with the carving validators.
#include <algorithm>
#include <cstring>

#include "carve/carve.h"
#include "carve/reader.h"
#include "carve/validators.h"

namespace carve {

namespace {

// Validators look a few bytes past a file's end (a JPEG's last marker is
// read 4 bytes at a time): the file is followed by this many zeros.
constexpr int64_t kPad = 4096;

class Padded : public vol::ReaderAt {
 public:
  Padded(vol::ReaderAt& r, int64_t size) : r_(r), size_(size) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    std::memset(buf.data(), 0, buf.size());
    if (off < 0 || off >= size_ + kPad) return {0, base::Eof()};
    size_t n = size_t(std::min<int64_t>(int64_t(buf.size()), size_ + kPad - off));
    if (off < size_) {
      size_t in = size_t(std::min<int64_t>(int64_t(n), size_ - off));
      base::ReadResult got = r_.ReadAt(buf.first(in), off);
      if (got.n < in) return got;
    }
    return {n, n < buf.size() ? base::Eof() : base::Error()};
  }

 private:
  vol::ReaderAt& r_;
  int64_t size_;
};

}  // namespace

Fit Check(vol::ReaderAt& r, int64_t size, int64_t slack) {
  if (size < 16) return Fit::Unknown;
  Padded padded(r, size);
  reader rd(padded, size + kPad);
  // As much of a window as the scanner would hand over, within one page.
  Bytes head = rd.at(0, std::min<int64_t>(size + kPad, pageSize));
  if (head.size() < 16) return Fit::Invalid;
  Hit hit;
  bool known = false;
  int64_t optional = 0;
  bool found = match(rd, head, 0, hit, &known, &optional);
  if (!known) return Fit::Unknown;
  // The zeros after the file may read as its padding.
  bool ends = found && hit.Size - optional <= size && hit.Size > size - std::max<int64_t>(slack, 1);
  return ends ? Fit::Valid : Fit::Invalid;
}

}  // namespace carve
