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

// Runs the signature table on a whole file: false when the file is too short
// to test; known tells whether a header matched.
bool matchWhole(vol::ReaderAt& r, int64_t size, Hit& hit, bool& found, bool& known,
                int64_t* optional = nullptr) {
  if (size < 16) return false;
  Padded padded(r, size);
  reader rd(padded, size + kPad);
  // As much of a window as the scanner would hand over, within one page.
  Bytes head = rd.at(0, std::min<int64_t>(size + kPad, pageSize));
  if (head.size() < 16) return false;
  found = match(rd, head, 0, hit, &known, optional);
  return true;
}

}  // namespace

Fit Check(vol::ReaderAt& r, int64_t size, int64_t slack) {
  Hit hit;
  bool found = false, known = false;
  int64_t optional = 0;
  if (!matchWhole(r, size, hit, found, known, &optional)) return size < 16 ? Fit::Unknown : Fit::Invalid;
  if (!known) return Fit::Unknown;
  // The zeros after the file may read as its padding.
  bool ends = found && hit.Size - optional <= size && hit.Size > size - std::max<int64_t>(slack, 1);
  return ends ? Fit::Valid : Fit::Invalid;
}

Identified Identify(vol::ReaderAt& r, int64_t size) {
  Hit hit;
  bool found = false, known = false;
  if (!matchWhole(r, size, hit, found, known) || !known) return {};
  return {true, found, hit.Ext};
}

}  // namespace carve
