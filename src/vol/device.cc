/*
 * Exposes a window of another device, whole-buffer reads and an in-memory device. Every ReadAt
 * here fills undelivered bytes with zeros and reports end-of-data when the count is short.
 */
#include "vol/device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vol {

// Offsets outside the window come back unchanged. Inside it, the device's answer is moved back by
// Base and clamped to [off, Len]. With Base 1000 and Len 500, an answer of 1300 gives 300, and
// 2000 gives 500.
int64_t Section::DataFrom(int64_t off) {
  if (off < 0 || off >= Len) return off;
  return std::clamp(Dev->DataFrom(Base + off) - Base, off, Len);
}

base::ReadResult Section::ReadAt(base::MutableByteSpan buf, int64_t off) {
  if (off < 0 || off >= Len) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Eof()};
  }
  size_t want = buf.size();
  bool cut = false;
  // A read running past Len is cut to Len-off. With Len 100, off 90 and 32 bytes, it reads 10,
  // zeroes 22 and returns end-of-data.
  if (int64_t(want) > Len - off) {
    want = size_t(Len - off);
    cut = true;
    std::fill(buf.begin() + want, buf.end(), 0);
  }
  base::ReadResult r = Dev->ReadAt(buf.first(want), Base + off);
  if (cut && !r.err) r.err = base::Eof();
  return r;
}

base::Error ReadFull(ReaderAt& r, base::MutableByteSpan buf, int64_t off) {
  base::ReadResult res = r.ReadAt(buf, off);
  if (res.n == buf.size()) return {};
  if (!res.err || base::IsEof(res.err)) return base::UnexpectedEof();
  return res.err;
}

base::ReadResult MemDevice::ReadAt(base::MutableByteSpan buf, int64_t off) {
  if (off < 0 || off >= int64_t(data_.size())) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Eof()};
  }
  size_t n = std::min(buf.size(), data_.size() - size_t(off));
  if (n) std::memcpy(buf.data(), data_.data() + off, n);
  std::fill(buf.begin() + n, buf.end(), 0);
  return {n, n < buf.size() ? base::Eof() : base::Error()};
}

}  // namespace vol
