// A device over memory whose chosen sectors fail on every read, with a hook
// that runs before each read (to cancel a job or pull the target away at a
// chosen moment).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "vol/device.h"

namespace restore::testing {

class FaultDevice : public vol::Device {
 public:
  explicit FaultDevice(std::vector<uint8_t> data) : data_(std::move(data)) {}

  std::set<int64_t> bad;  // sector numbers (512 bytes) that always fail
  std::function<void(int64_t off, size_t n)> beforeRead;
  std::atomic<int64_t> reads = 0;

  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    reads++;
    if (beforeRead) beforeRead(off, buf.size());
    std::fill(buf.begin(), buf.end(), 0);
    if (off < 0 || off >= Size()) return {0, base::Eof()};
    size_t n = std::min(buf.size(), size_t(Size() - off));
    // Deliver up to the first bad sector in the range, then fail.
    auto it = bad.lower_bound(off / 512);
    if (it != bad.end() && *it * 512 < off + int64_t(n)) {
      size_t good = size_t(std::max<int64_t>(*it * 512 - off, 0));
      std::memcpy(buf.data(), data_.data() + off, good);
      return {good, base::Error("read error: input/output error")};
    }
    std::memcpy(buf.data(), data_.data() + off, n);
    return {n, n < buf.size() ? base::Eof() : base::Error()};
  }
  base::Error Close() override { return {}; }
  int SectorSize() const override { return 512; }
  int64_t Size() const override { return int64_t(data_.size()); }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

}  // namespace restore::testing
