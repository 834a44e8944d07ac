/*
 * Maps a byte stream onto device pieces laid end to end. The constructor builds the piece table,
 * and pieceOf and StreamOf search it from the stream side and the device side. Extents and ReadAt
 * walk it from the piece that holds the start offset. ReadAt resizes and fills scratch_, so calls
 * on one Stream must not overlap.
 */
#include "scan/stream.h"

#include <algorithm>
#include <cstring>

namespace scan {

namespace {

// Pieces close together on the device are read with one read of the span
// that holds them (gaps included) while that costs at most twice the bytes
// wanted plus this much, and never more than kMaxSpan at once.
constexpr int64_t kGapAllowance = 65536;
constexpr int64_t kMaxSpan = int64_t(8) << 20;

}  // namespace

Stream::Stream(vol::ReaderAt& dev, std::span<const carve::Region> regions) : dev_(dev) {
  for (const carve::Region& r : regions) {
    if (r.Len <= 0) continue;
    // Regions that touch on the device join the previous piece, so there is always a device gap
    // between neighbouring pieces. For example, {0,4096} and {4096,4096} become one 8192-byte
    // piece.
    if (!pieces_.empty() && pieces_.back().dev + pieces_.back().len == r.Off)
      pieces_.back().len += r.Len;
    else
      pieces_.push_back({size_, r.Off, r.Len});
    size_ += r.Len;
  }
}

size_t Stream::pieceOf(int64_t off) const {
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), off,
                             [](int64_t o, const Piece& p) { return o < p.at; });
  // upper_bound finds the first piece that starts past off, and the piece before it holds off.
  // Callers must pass 0 <= off < Size().
  return size_t(it - pieces_.begin()) - 1;
}

int64_t Stream::DevOf(int64_t off) const {
  const Piece& p = pieces_[pieceOf(off)];
  return p.dev + (off - p.at);
}

int64_t Stream::StreamOf(int64_t d) const {
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), d,
                             [](int64_t x, const Piece& p) { return x < p.dev + p.len; });
  if (it == pieces_.end()) return size_;
  // A d inside the found piece maps by its offset, and a d in the gap before it maps to the
  // piece's start. With pieces at dev [0,4096) and [8192,12288), d=9000 gives 4904 and d=5000
  // gives 4096.
  if (it->dev <= d) return it->at + (d - it->dev);
  return it->at;
}

std::vector<found::Extent> Stream::Extents(int64_t off, int64_t len) const {
  std::vector<found::Extent> out;
  if (off < 0 || len <= 0 || off >= size_) return out;
  int64_t end = std::min(size_, off + len);
  for (size_t i = pieceOf(off); i < pieces_.size() && off < end; i++) {
    const Piece& p = pieces_[i];
    int64_t take = std::min(end - off, p.at + p.len - off);
    int64_t d = p.dev + (off - p.at);
    if (!out.empty() && out.back().Off + out.back().Len == d)
      out.back().Len += take;
    else
      out.push_back({d, take});
    off += take;
  }
  return out;
}

base::ReadResult Stream::ReadAt(base::MutableByteSpan buf, int64_t off) {
  base::ReadResult r;
  if (off < 0 || off >= size_) {
    r.err = base::Eof();
    return r;
  }
  const size_t want = size_t(std::min<int64_t>(int64_t(buf.size()), size_ - off));
  // Bytes not delivered read as zeros.
  auto shortRead = [&](const base::Error& err) {
    std::fill(buf.begin() + long(r.n), buf.end(), 0);
    // Zeroes the buffer from r.n onward and keeps the device's error, or reports unexpected EOF
    // when the device gave none.
    r.err = err ? err : base::UnexpectedEof();
    return r;
  };
  size_t i = pieceOf(off);
  while (r.n < want) {
    const int64_t cur = off + int64_t(r.n);
    const Piece& p = pieces_[i];
    const int64_t start = p.dev + (cur - p.at);
    int64_t got = std::min<int64_t>(int64_t(want - r.n), p.at + p.len - cur);
    int64_t spanEnd = start + got;
    size_t j = i;
    while (r.n + size_t(got) < want && j + 1 < pieces_.size()) {
      const Piece& q = pieces_[j + 1];
      int64_t take = std::min<int64_t>(int64_t(want - r.n) - got, q.len);
      int64_t end = q.dev + take;
      // Stops when the span, gaps included, exceeds twice the wanted bytes plus kGapAllowance, or
      // exceeds kMaxSpan. Two 4 KiB pieces 100 KiB apart span 108 KiB against a limit of 80 KiB,
      // so they are read separately.
      if (q.dev < spanEnd || end - start > 2 * (got + take) + kGapAllowance || end - start > kMaxSpan)
        break;
      j++;
      got += take;
      spanEnd = end;
    }
    base::MutableByteSpan dst = buf.subspan(r.n, size_t(got));
    if (j == i) {
      base::ReadResult rr = dev_.ReadAt(dst, start);
      r.n += rr.n;
      if (rr.n < dst.size()) return shortRead(rr.err);
    } else {
      scratch_.resize(size_t(spanEnd - start));
      base::ReadResult rr = dev_.ReadAt(scratch_, start);
      // Copy the pieces (or the part of one) that the device delivered.
      int64_t at = cur;
      for (size_t k = i; k <= j; k++) {
        const Piece& q = pieces_[k];
        int64_t from = q.dev + (at - q.at) - start;
        int64_t n = std::min<int64_t>(q.at + q.len - at, off + int64_t(want) - at);
        // have is this piece's share of what the device returned, so the pieces before a short
        // read's break are still copied.
        int64_t have = std::clamp<int64_t>(int64_t(rr.n) - from, 0, n);
        std::memcpy(buf.data() + (at - off), scratch_.data() + from, size_t(have));
        r.n += size_t(have);
        if (have < n) return shortRead(rr.err);
        at += n;
      }
    }
    i = j + 1;
  }
  if (r.n < buf.size()) return shortRead(base::Eof());
  return r;
}

}  // namespace scan
