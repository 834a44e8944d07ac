/*
 * Picks and implements the reader that serves a found file's bytes. Content checks damaged, then
 * host path, then resident bytes, then extents on the device, in that order, so a damaged file is
 * refused even when it has data. Both readers fill all of the caller's buffer, with zeros where
 * there is no data, and report Eof when the request runs past the file's end.
 */
#include "found/content.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace found {

namespace {
const char kDamagedText[] =
    "this file is stored compressed or encrypted by the file system and cannot be recovered";
}

base::Error ErrDamaged() { return base::Error(kDamagedText, base::ErrKind::Damaged); }

base::Result<std::unique_ptr<vol::ReaderAt>> Content(vol::ReaderAt* dev, const File& f,
                                                     const HostOpener& host) {
  if (f.Damaged) return ErrDamaged();
  if (!f.HostPath.empty()) {
    if (!host) return base::Error("this file can only be read on the computer it was found on");
    return host(f.HostPath.str());
  }
  if (f.Resident)
    return std::unique_ptr<vol::ReaderAt>(std::make_unique<ResidentReader>(*f.Resident));
  if (!dev) return base::Error("no device to read the file from");
  return std::unique_ptr<vol::ReaderAt>(std::make_unique<ExtentReader>(dev, f.Extents, f.Size));
}

base::ReadResult ResidentReader::ReadAt(base::MutableByteSpan buf, int64_t off) {
  if (off < 0 || off >= int64_t(b_.size())) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Eof()};
  }
  // Example: 10 resident bytes and a 16-byte buffer at offset 4 give n = 6; bytes 6 to 15 are
  // zeroed, and the result is Eof because n is short.
  size_t n = std::min(buf.size(), b_.size() - size_t(off));
  if (n) std::memcpy(buf.data(), b_.data() + off, n);
  std::fill(buf.begin() + n, buf.end(), 0);
  return {n, n < buf.size() ? base::Eof() : base::Error()};
}

base::ReadResult ExtentReader::ReadAt(base::MutableByteSpan buf, int64_t off) {
  if (off < 0 || off >= size_) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Eof()};
  }
  size_t wantLen = size_t(std::min<int64_t>(int64_t(buf.size()), size_ - off));
  base::MutableByteSpan want = buf.first(wantLen);
  std::fill(buf.begin() + wantLen, buf.end(), 0);
  size_t done = 0;
  int64_t pos = 0;
  // pos is the file offset where extent e starts, summed over the extents before it. Example:
  // extents {1000, 4} then a hole of length 4, off 2, five bytes wanted: two bytes come from
  // device offset 1002, then three zeros from the hole.
  for (const Extent& e : ext_) {
    if (done >= want.size()) break;
    int64_t cur = off + int64_t(done);
    if (e.Len > INT64_MAX - pos) break;  // a damaged run list: nothing lies beyond
    if (e.Len > 0 && cur < pos + e.Len && cur >= pos) {
      size_t in = size_t(std::min<int64_t>(int64_t(want.size() - done), pos + e.Len - cur));
      if (e.Off >= 0) {
        int64_t at = 0;
        if (__builtin_add_overflow(e.Off, cur - pos, &at)) {
          std::fill(want.begin() + done, want.end(), 0);
          return {done, base::UnexpectedEof()};
        }
        base::ReadResult r = dev_->ReadAt(want.subspan(done, in), at);
        // A short device read ends the call: the rest of want is zeroed, and the device's error,
        // or UnexpectedEof when it gave none, is returned with the count so far.
        if (r.n < in) {
          std::fill(want.begin() + done + r.n, want.end(), 0);
          return {done + r.n, r.err ? r.err : base::UnexpectedEof()};
        }
      } else {
        std::fill(want.begin() + done, want.begin() + done + in, 0);
      }
      done += in;
    }
    pos += std::max<int64_t>(e.Len, 0);
  }
  if (done < want.size()) std::fill(want.begin() + done, want.end(), 0);
  return {want.size(), want.size() == buf.size() ? base::Error() : base::Eof()};
}

}  // namespace found
