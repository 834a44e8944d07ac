// Helpers of the preview tests: previews of bytes in memory and small edits
// that damage them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/tools.h"
#include "preview/handlers.h"
#include "preview/picture.h"
#include "preview/preview.h"
#include "vol/device.h"

namespace preview_test {

using Bytes = std::vector<uint8_t>;

inline preview::Preview MakeOf(const Bytes& data, const std::string& ext) {
  vol::MemDevice dev(data);
  return preview::Make(dev, int64_t(data.size()), ext);
}

inline Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes Truncated(Bytes b, size_t n) {
  b.resize(std::min(n, b.size()));
  return b;
}

// The value of a fact, or "<none>".
inline std::string FactOf(const preview::Preview& p, const std::string& label) {
  for (const auto& f : p.Facts)
    if (f.first == label) return f.second;
  return "<none>";
}

inline size_t Find(const Bytes& b, std::string_view s, size_t from = 0) {
  auto it = std::search(b.begin() + std::min(from, b.size()), b.end(), s.begin(), s.end());
  return it == b.end() ? std::string::npos : size_t(it - b.begin());
}

}  // namespace preview_test
