// Small helpers for hand-built structures: a byte writer and a scan of a
// buffer that returns the hit at its start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carve/carve.h"
#include "vol/device.h"

namespace carvetest {

class Writer {
 public:
  std::vector<uint8_t> b;

  size_t size() const { return b.size(); }
  Writer& u8(uint8_t v) { return b.push_back(v), *this; }
  Writer& bytes(std::initializer_list<uint8_t> v) { return b.insert(b.end(), v), *this; }
  Writer& bytes(const std::vector<uint8_t>& v) { return b.insert(b.end(), v.begin(), v.end()), *this; }
  Writer& text(std::string_view s) { return b.insert(b.end(), s.begin(), s.end()), *this; }
  Writer& zeros(size_t n) { return b.insert(b.end(), n, 0), *this; }
  Writer& fill(size_t n, uint8_t v) { return b.insert(b.end(), n, v), *this; }
  Writer& u16le(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
  Writer& u32le(uint32_t v) { return u16le(uint16_t(v)).u16le(uint16_t(v >> 16)); }
  Writer& u64le(uint64_t v) { return u32le(uint32_t(v)).u32le(uint32_t(v >> 32)); }
  Writer& u16be(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
  Writer& u32be(uint32_t v) { return u16be(uint16_t(v >> 16)).u16be(uint16_t(v)); }
  Writer& u64be(uint64_t v) { return u32be(uint32_t(v >> 32)).u32be(uint32_t(v)); }
  Writer& pad(size_t to) { return b.resize(std::max(b.size(), to), 0), *this; }
  void put32le(size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  }
  void put16le(size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
};

// All hits of a scan over the bytes at 512-byte alignment.
inline std::vector<carve::Hit> CarveAll(const std::vector<uint8_t>& bytes) {
  vol::MemDevice dev(bytes);
  carve::Region all{0, dev.Size()};
  std::vector<carve::Hit> hits;
  base::Status st = carve::Scan(std::stop_token(), dev, dev.Size(), {&all, 1}, carve::Options{}, nullptr,
                                [&](carve::Hit h) { hits.push_back(std::move(h)); });
  if (!st) std::abort();
  return hits;
}

// The hit at offset 0 of the bytes (followed by `tail` zero bytes), if any.
inline std::optional<carve::Hit> CarveAt0(std::vector<uint8_t> bytes, size_t tail = 4096) {
  bytes.resize(bytes.size() + tail, 0);
  for (carve::Hit& h : CarveAll(bytes))
    if (h.Off == 0) return h;
  return std::nullopt;
}

// The size carved at offset 0, or 0 for no hit.
inline int64_t SizeAt0(std::vector<uint8_t> bytes, size_t tail = 4096) {
  auto h = CarveAt0(std::move(bytes), tail);
  return h ? h->Size : 0;
}

}  // namespace carvetest
