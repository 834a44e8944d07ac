// Bytes handed out by the carving readers: a read-only view that keeps the
// storage it points into alive, so a validator may hold it while reading on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "vol/device.h"

namespace carve {

class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::vector<uint8_t> owned)
      : hold_(std::make_shared<const std::vector<uint8_t>>(std::move(owned))), span_(*hold_) {}
  // A view of part of shared storage.
  Bytes(std::shared_ptr<const std::vector<uint8_t>> hold, base::ByteSpan span)
      : hold_(std::move(hold)), span_(span) {}

  size_t size() const { return span_.size(); }
  bool empty() const { return span_.empty(); }
  const uint8_t* data() const { return span_.data(); }
  uint8_t operator[](size_t i) const { return span_[i]; }
  base::ByteSpan span() const { return span_; }
  operator base::ByteSpan() const { return span_; }  // NOLINT: a view is a view

 private:
  std::shared_ptr<const std::vector<uint8_t>> hold_;
  base::ByteSpan span_;
};

// Up to n bytes at an offset; fewer near the end, none outside the data.
using AtFn = std::function<Bytes(int64_t off, int64_t n)>;

// An AtFn over the first size bytes of a positioned reader (for example a
// found file's Content). Each call reads afresh; n is capped at 64 MiB.
AtFn AtOf(vol::ReaderAt& r, int64_t size);

}  // namespace carve
