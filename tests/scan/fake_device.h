// Devices that misbehave on purpose: reads that wait for a signal, fail in
// chosen ranges or throw, and a count of closes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "vol/device.h"

namespace scantest {

class FakeDevice : public vol::Device {
 public:
  explicit FakeDevice(std::vector<uint8_t> data, int sector = 512) : mem_(std::move(data), sector) {}

  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    // The last 4 KiB, where the scan looks for a backup boot sector when
    // the first names no file system, are read without gate or throw.
    if (off >= Size() - 4096) return mem_.ReadAt(buf, off);
    if (off + int64_t(buf.size()) > gateAt) {
      std::unique_lock lk(mu_);
      waiting_ = true;
      cv_.notify_all();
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

  // Blocks until a read is held at gateAt.
  void WaitAtGate() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return waiting_; });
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
  bool waiting_ = false;
};

// A large device of zeros with a few stretches of chosen bytes, so that
// tables and boot sectors can be placed anywhere on a disk of any size.
class SparseDevice : public vol::Device {
 public:
  SparseDevice(int64_t size, int sector = 512) : size_(size), sector_(sector) {}

  void Put(int64_t off, const std::vector<uint8_t>& b) { parts_[off] = b; }

  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    std::memset(buf.data(), 0, buf.size());
    reads++;
    if (off < 0 || off >= size_) return {0, base::Eof()};
    size_t n = size_t(std::min<int64_t>(int64_t(buf.size()), size_ - off));
    for (const auto& [at, b] : parts_) {
      int64_t from = std::max(at, off), to = std::min(at + int64_t(b.size()), off + int64_t(n));
      if (from < to) std::memcpy(buf.data() + (from - off), b.data() + (from - at), size_t(to - from));
    }
    return {n, n < buf.size() ? base::Eof() : base::Error()};
  }
  base::Error Close() override { return {}; }
  int SectorSize() const override { return sector_; }
  int64_t Size() const override { return size_; }

  std::atomic<int64_t> reads{0};

 private:
  int64_t size_;
  int sector_;
  std::map<int64_t, std::vector<uint8_t>> parts_;
};

}  // namespace scantest
