// A volume, a physical disk or a shadow-copy snapshot opened as a raw,
// read-only byte source through Win32, with the storage queries that drive
// enumeration and health build on. Reads are positioned (several tasks may
// read at once) and sector-aligned where the request is not.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "vol/device.h"
#include "winplat/answers.h"

namespace winplat {

class Device : public vol::Device {
 public:
  // Opens path read-only (share read and write); query opens it with no
  // access rights, for control queries only (no size, no reads). Fails with
  // "open PATH: " and the system's message.
  static base::Result<std::shared_ptr<Device>> Open(std::string path, bool query = false);
  ~Device() override;

  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override;
  base::Error Close() override;
  int SectorSize() const override { return int(sector_); }
  int64_t Size() const override { return size_; }
  const std::string& Name() const { return name_; }

  // DeviceIoControl on the handle: the bytes returned, or the system's error
  // (its code stays available through LastCode for ERROR_MORE_DATA).
  base::Result<size_t> Ioctl(uint32_t code, base::ByteSpan in, base::MutableByteSpan out, uint32_t* lastCode = nullptr);
  // The answer to a standard property query, cut to the bytes returned.
  base::Result<std::vector<uint8_t>> QueryProperty(uint32_t id, size_t size);

  Identity identity();
  std::optional<bool> seekPenalty();  // true: a spinning disk
  bool trimEnabled();
  bool predictFailure();
  base::Result<std::vector<Extent>> extents();
  // The NVMe SMART / Health log page, or none.
  std::optional<std::vector<uint8_t>> nvmeHealthLog();

 private:
  Device(void* h, std::string name) : h_(h), name_(std::move(name)) {}
  std::atomic<void*> h_;
  int64_t sector_ = 512;
  int64_t size_ = 0;
  std::string name_;
};

}  // namespace winplat
