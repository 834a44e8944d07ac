/*
 * Turns any read into sector-aligned raw reads. AlignedRead clips the request to the device size,
 * reads aligned requests directly and others through an aligned bounce window, then zeroes any
 * shortfall and chooses the error.
 */
#include "vol/aligned_read.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vol {

namespace {

constexpr size_t kMemAlign = 4096;

int64_t roundDown(int64_t v, int64_t m) { return v - v % m; }

}  // namespace

base::ReadResult AlignedRead(base::MutableByteSpan buf, int64_t off, int64_t sector, int64_t size,
                             const RawRead& raw) {
  if (buf.empty()) return {0, {}};
  if (off < 0) {
    std::fill(buf.begin(), buf.end(), 0);
    return {0, base::Error("negative offset")};
  }
  int64_t want = int64_t(buf.size());
  // For example, with size 1000, off 900 and a 512-byte buf, want is 100; the other 412 bytes are
  // zeroed and reported as end-of-data.
  if (size > 0 && want > size - off) want = std::max<int64_t>(0, size - off);

  size_t got = 0;
  base::Error err;
  if (off % sector == 0 && want % sector == 0) {
    if (want > 0) {
      base::ReadResult r = raw(buf.data(), size_t(want), off);
      got = r.n;
      err = r.err;
    }
  } else {
    int64_t start = roundDown(off, sector);
    int64_t end = roundDown(off + want + sector - 1, sector);
    // Block devices are whole sectors long, so this keeps the request
    // aligned; an image file may end inside a sector and is read to its end.
    if (size > 0 && size < end) end = size;
    if (end > start) {
      std::vector<uint8_t> bounce(size_t(end - start) + kMemAlign);
      uint8_t* window = bounce.data();
      // Moves window forward to the next 4096-byte memory boundary; the extra kMemAlign bytes in
      // bounce leave room for that shift.
      window += (kMemAlign - reinterpret_cast<uintptr_t>(window) % kMemAlign) % kMemAlign;
      base::ReadResult r = raw(window, size_t(end - start), start);
      int64_t skip = off - start;
      // The bytes before off are skipped, so a raw read that stopped before off yields nothing.
      int64_t usable = std::max<int64_t>(0, int64_t(r.n) - skip);
      got = size_t(std::min(want, usable));
      if (got > 0) std::memcpy(buf.data(), window + skip, got);
      err = r.err;
    }
  }
  if (got == buf.size()) return {got, {}};
  std::fill(buf.begin() + int64_t(got), buf.end(), 0);
  if (err) return {got, err};
  // Getting all of a clipped request means the request ran past the end; anything shorter without
  // a system error is unexpected EOF.
  if (int64_t(got) == want) return {got, base::Eof()};
  return {got, base::UnexpectedEof()};
}

}  // namespace vol
