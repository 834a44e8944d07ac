// A raw block device (or an image file) opened read-only. The kernel tells
// its size and logical sector size; reads are positioned, so several
// threads may read at once. Requests that are not sector-aligned go through
// an aligned bounce buffer, so that what reaches the system is always whole
// sectors at sector offsets, as raw devices demand.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/result.h"
#include "vol/device.h"

namespace linuxplat {

class Device : public vol::Device {
 public:
  // Opens path with O_RDONLY (never for writing). Fails with "open PATH: "
  // and the system's message. A size the kernel does not report stays 0.
  static base::Result<std::shared_ptr<Device>> Open(const std::string& path);
  ~Device() override;

  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override;
  base::Error Close() override;
  int SectorSize() const override { return sector_; }
  int64_t Size() const override { return size_; }
  const std::string& Name() const { return name_; }
  // The open descriptor, for the drive's own queries; -1 after Close.
  int Fd() const { return fd_.load(); }

 protected:
  Device(int fd, int64_t size, int sector, std::string name)
      : fd_(fd), size_(size), sector_(sector), name_(std::move(name)) {}
  // One positioned read of n bytes at off, repeated until done, the end or
  // an error. Returns what arrived; err is set only for a system error.
  virtual base::ReadResult readRaw(uint8_t* p, size_t n, int64_t off);

 private:
  std::atomic<int> fd_;
  int64_t size_;
  int sector_;
  std::string name_;
};

// Open flags every device and probe uses: read-only, not inherited.
int ReadOnlyFlags();

}  // namespace linuxplat
