// Devices that misbehave on purpose: reads that wait for a signal, fail in
// chosen ranges or throw, and a count of closes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "vol/device.h"

namespace scantest {

class FakeDevice : public vol::Device {
 public:
  explicit FakeDevice(std::vector<uint8_t> data, int sector = 512) : mem_(std::move(data), sector) {}

  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    if (off + int64_t(buf.size()) > gateAt) {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [this] { return open_; });
    }
    if (throwAt >= 0 && off + int64_t(buf.size()) > throwAt) throw std::runtime_error("device exploded");
    for (auto [from, to] : bad)
      if (off < to && off + int64_t(buf.size()) > from) {
        std::memset(buf.data(), 0, buf.size());
        return {0, base::Error("input/output error")};
      }
    return mem_.ReadAt(buf, off);
  }
  base::Error Close() override {
    closes++;
    return {};
  }
  int SectorSize() const override { return mem_.SectorSize(); }
  int64_t Size() const override { return mem_.Size(); }

  // Reads that reach gateAt wait until Release.
  void Release() {
    {
      std::lock_guard lk(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

  int64_t gateAt = INT64_MAX;
  int64_t throwAt = -1;
  std::vector<std::pair<int64_t, int64_t>> bad;  // [from, to) fail
  std::atomic<int> closes{0};

 private:
  vol::MemDevice mem_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace scantest
