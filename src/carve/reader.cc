/*
 * Serves validators' byte reads from a first-in, first-out cache of fixed-size device pages. at
 * finds an offset's page through page and returns a view into it when the request fits there;
 * otherwise it copies the bytes across successive pages. AtOf skips the cache and reads straight
 * from the device.
 */
#include "carve/reader.h"

#include <algorithm>

namespace carve {

std::shared_ptr<const std::vector<uint8_t>> reader::page(int64_t n) {
  if (auto it = pages_.find(n); it != pages_.end()) return it->second;
  // Eviction drops the page inserted earliest, and callers still holding its shared pointer keep
  // its bytes alive.
  if (pages_.size() >= maxPages) {
    pages_.erase(order_.front());
    order_.pop_front();
  }
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  int64_t start = n * pageSize;
  // Nothing beyond the size Scan was given is ever seen by a validator.
  if (start >= 0 && start < size_) {
    bytes->resize(size_t(std::min(pageSize, size_ - start)));
    base::ReadResult r = r_.ReadAt(*bytes, start);
    bytes->resize(std::min(r.n, bytes->size()));  // a failed read leaves a short page
  }
  reads_++;
  pages_.emplace(n, bytes);
  order_.push_back(n);
  return bytes;
}

Bytes reader::at(int64_t off, int64_t n) {
  if (off < 0 || off >= size_ || n <= 0) return {};
  int64_t pn = off / pageSize;
  auto p = page(pn);
  int64_t in = off - pn * pageSize;
  if (in >= int64_t(p->size())) return {};
  // For example, off 262140 with n 8 gives in 262140, and 262148 exceeds pageSize, so the bytes
  // are gathered from pages 0 and 1.
  if (in + n <= pageSize) {
    int64_t got = std::min<int64_t>(n, int64_t(p->size()) - in);
    return Bytes(p, base::ByteSpan(p->data() + in, size_t(got)));
  }
  std::vector<uint8_t> out;
  out.reserve(size_t(std::min(n, size_ - off)));
  while (true) {
    int64_t take = std::min<int64_t>(n - int64_t(out.size()), int64_t(p->size()) - in);
    out.insert(out.end(), p->begin() + in, p->begin() + in + take);
    // A short page marks the device's end or a failed read, so no later page is joined to it.
    if (int64_t(out.size()) >= n || int64_t(p->size()) < pageSize) break;
    p = page(++pn);
    in = 0;
    if (p->empty()) break;
  }
  return Bytes(std::move(out));
}

AtFn AtOf(vol::ReaderAt& r, int64_t size) {
  return [&r, size](int64_t off, int64_t n) -> Bytes {
    constexpr int64_t kMaxRead = 64 << 20;
    if (off < 0 || off >= size || n <= 0) return {};
    n = std::min({n, size - off, kMaxRead});
    std::vector<uint8_t> b(size_t(n), 0);
    base::ReadResult got = r.ReadAt(b, off);
    b.resize(std::min(got.n, b.size()));
    return Bytes(std::move(b));
  };
}

}  // namespace carve
