// The previews the page asked for, kept for the current scan: the last ones
// built (oldest out first), and what a preview found out about a file's data
// ("damaged" or "erased"), which the list and the target check show for as
// long as the scan is open, also after its preview has left the cache.
// Safe to use from any thread; its lock is its own and nothing is called
// while it is held.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace preview {
struct Preview;
}
namespace scan {
class Scan;
}

namespace app {

class PreviewCache {
 public:
  using PreviewPtr = std::shared_ptr<const preview::Preview>;

  explicit PreviewCache(size_t capacity = 300) : capacity_(capacity) {}
  PreviewCache(const PreviewCache&) = delete;
  PreviewCache& operator=(const PreviewCache&) = delete;

  // Forgets every preview and status and serves the scan s from now on (null
  // for none). The scan is only compared, never used.
  void Reset(const scan::Scan* s);
  // The file's preview, or null when none is kept or s is not the scan
  // served.
  PreviewPtr Get(const scan::Scan* s, int64_t id) const;
  // Keeps the preview of the file of s and notes a "damaged" or "erased"
  // status; a preview of a scan no longer served is dropped. Two requests
  // may build the same preview at once: the later one wins, but the id
  // keeps its one place in the eviction order. Beyond the capacity the
  // oldest preview goes; its status stays.
  void Put(const scan::Scan* s, int64_t id, PreviewPtr p);
  // "damaged" or "erased" when a preview of the served scan's file found
  // so, else empty.
  std::string Status(int64_t id) const;

 private:
  const size_t capacity_;
  mutable std::mutex mu_;  // scan_, previews_, order_, status_
  const scan::Scan* scan_ = nullptr;
  std::unordered_map<int64_t, PreviewPtr> previews_;
  std::deque<int64_t> order_;  // the kept previews' ids, oldest first
  std::unordered_map<int64_t, std::string> status_;
};

}  // namespace app
