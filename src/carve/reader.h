// The paged, cached view of the device that every validator reads through.
// One is made per Scan and dropped when it returns. Pages are 256 KiB; at
// most 16 are held, dropped first in, first out (a hit does not refresh a
// page's place), so walking a file that lies just ahead of the scan costs one
// device read per page.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "carve/bytes.h"
#include "vol/device.h"

namespace carve {

inline constexpr int64_t pageSize = 262144;
inline constexpr size_t maxPages = 16;

class reader {
 public:
  reader(vol::ReaderAt& r, int64_t size) : r_(r), size_(size) {}

  int64_t size() const { return size_; }

  // The bytes of a page: exactly what the device returned for it (shorter at
  // the device's end, possibly none after a read error; the short page stays
  // cached).
  std::shared_ptr<const std::vector<uint8_t>> page(int64_t n);

  // Up to n bytes at off. Nothing when off is negative, not below the size,
  // or beyond the bytes its page holds. Within one page the result is a view
  // of the cached page; across pages the bytes are gathered, stopping after a
  // page shorter than a full one, so the result may be short.
  Bytes at(int64_t off, int64_t n);

  // Device pages read so far (tests and benchmarks).
  int64_t reads() const { return reads_; }

 private:
  vol::ReaderAt& r_;
  int64_t size_;
  std::unordered_map<int64_t, std::shared_ptr<const std::vector<uint8_t>>> pages_;
  std::deque<int64_t> order_;
  int64_t reads_ = 0;
};

}  // namespace carve
