// Bounds-checked views over bytes that someone else wrote. Byte order lives
// in the call (le/be), never in the host's order. A read outside the view
// yields 0 and marks the view bad (sticky), so a whole header can be read
// and checked once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace base {

using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

// Free readers at fixed offsets: 0 when out of bounds.
inline bool InBounds(ByteSpan b, size_t off, size_t n) {
  return off <= b.size() && n <= b.size() - off;
}
inline uint8_t U8(ByteSpan b, size_t off) { return off < b.size() ? b[off] : 0; }
inline uint16_t U16le(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 2)) return 0;
  return uint16_t(b[off] | (b[off + 1] << 8));
}
inline uint32_t U32le(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 4)) return 0;
  return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
         uint32_t(b[off + 3]) << 24;
}
inline uint64_t U64le(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 8)) return 0;
  return uint64_t(U32le(b, off)) | uint64_t(U32le(b, off + 4)) << 32;
}
inline uint16_t U16be(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 2)) return 0;
  return uint16_t(b[off] << 8 | b[off + 1]);
}
inline uint32_t U24be(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 3)) return 0;
  return uint32_t(b[off]) << 16 | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]);
}
inline uint32_t U32be(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 4)) return 0;
  return uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 |
         uint32_t(b[off + 3]);
}
inline uint64_t U64be(ByteSpan b, size_t off) {
  if (!InBounds(b, off, 8)) return 0;
  return uint64_t(U32be(b, off)) << 32 | uint64_t(U32be(b, off + 4));
}
// Whether the bytes at off equal the text (false when out of bounds).
inline bool HasAt(ByteSpan b, size_t off, std::string_view sig) {
  if (!InBounds(b, off, sig.size())) return false;
  for (size_t i = 0; i < sig.size(); i++)
    if (b[off + i] != uint8_t(sig[i])) return false;
  return true;
}
inline ByteSpan Sub(ByteSpan b, size_t off, size_t n) {
  if (off > b.size()) return {};
  if (n > b.size() - off) n = b.size() - off;
  return b.subspan(off, n);
}

// A view with sticky failure: every read past the end returns 0 and sets bad.
class ByteView {
 public:
  ByteView() = default;
  explicit ByteView(ByteSpan b) : b_(b) {}

  size_t size() const { return b_.size(); }
  ByteSpan span() const { return b_; }
  bool ok() const { return !bad_; }
  bool has(size_t off, size_t n) const { return InBounds(b_, off, n); }
  void fail() { bad_ = true; }

  uint8_t u8(size_t off) { return check(off, 1) ? b_[off] : 0; }
  uint16_t u16le(size_t off) { return check(off, 2) ? U16le(b_, off) : 0; }
  uint32_t u32le(size_t off) { return check(off, 4) ? U32le(b_, off) : 0; }
  uint64_t u64le(size_t off) { return check(off, 8) ? U64le(b_, off) : 0; }
  uint16_t u16be(size_t off) { return check(off, 2) ? U16be(b_, off) : 0; }
  uint32_t u32be(size_t off) { return check(off, 4) ? U32be(b_, off) : 0; }
  uint64_t u64be(size_t off) { return check(off, 8) ? U64be(b_, off) : 0; }
  // A sub-view limited to [off, off+n); an empty bad view when out of bounds.
  ByteView sub(size_t off, size_t n) {
    if (!check(off, n)) return Bad();
    return ByteView(b_.subspan(off, n));
  }
  ByteSpan bytes(size_t off, size_t n) { return check(off, n) ? b_.subspan(off, n) : ByteSpan{}; }

 private:
  static ByteView Bad() {
    ByteView v;
    v.bad_ = true;
    return v;
  }
  bool check(size_t off, size_t n) {
    if (InBounds(b_, off, n)) return true;
    bad_ = true;
    return false;
  }
  ByteSpan b_;
  bool bad_ = false;
};

// A sequential cursor over a view, with the same sticky failure.
class Cursor {
 public:
  explicit Cursor(ByteSpan b) : v_(b) {}
  bool ok() const { return v_.ok(); }
  size_t pos() const { return pos_; }
  size_t left() const { return pos_ <= v_.size() ? v_.size() - pos_ : 0; }
  void seek(size_t p) { pos_ = p; }
  void skip(size_t n) {
    if (n > left()) {
      v_.fail();
      pos_ = v_.size();
    } else {
      pos_ += n;
    }
  }
  uint8_t u8() { return take(1, v_.u8(pos_)); }
  uint16_t u16le() { return take(2, v_.u16le(pos_)); }
  uint32_t u32le() { return take(4, v_.u32le(pos_)); }
  uint64_t u64le() { return take(8, v_.u64le(pos_)); }
  uint16_t u16be() { return take(2, v_.u16be(pos_)); }
  uint32_t u32be() { return take(4, v_.u32be(pos_)); }
  uint64_t u64be() { return take(8, v_.u64be(pos_)); }
  ByteSpan bytes(size_t n) {
    ByteSpan s = v_.bytes(pos_, n);
    pos_ += s.size() == n ? n : 0;
    return s;
  }

 private:
  template <class T>
  T take(size_t n, T v) {
    if (v_.ok()) pos_ += n;
    return v;
  }
  ByteView v_;
  size_t pos_ = 0;
};

}  // namespace base
