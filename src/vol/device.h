// Devices: readable, sized sources of bytes (a volume, a whole disk, a
// snapshot, an image file). Reads are positioned and may come from several
// threads at once. Nothing here ever writes to a source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"

namespace vol {

// A positioned reader. ReadAt reads up to buf.size() bytes at off; when the
// count is short an error comes with it (end-of-data at or past the end).
// Bytes of buf that were not delivered are zero.
class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  virtual base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) = 0;
};

class Device : public ReaderAt {
 public:
  // Releases the device; the owner closes it once, after every reader ended.
  virtual base::Error Close() = 0;
  // Bytes per logical sector; callers use max(SectorSize(), 512).
  virtual int SectorSize() const = 0;
  // Size in bytes, greater than 0 for an opened device.
  virtual int64_t Size() const = 0;
  // The first offset at or after off that may hold bytes other than zeros,
  // or Size() when none does: a sparse image file's holes are skipped this
  // way without reading them. Devices that cannot tell return off.
  virtual int64_t DataFrom(int64_t off) { return off; }
};

using DevicePtr = std::shared_ptr<Device>;

// A window [Base, Base+Len) onto another device. Closing it does nothing:
// the device underneath belongs to its owner.
class Section : public Device {
 public:
  Section(DevicePtr dev, int64_t base, int64_t len) : Dev(std::move(dev)), Base(base), Len(len) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override;
  base::Error Close() override { return {}; }
  int SectorSize() const override { return Dev->SectorSize(); }
  int64_t Size() const override { return Len; }
  int64_t DataFrom(int64_t off) override;

  DevicePtr Dev;
  int64_t Base;
  int64_t Len;
};

// Reads the whole buffer at off with one ReadAt. A full count is success
// whatever error came with it; otherwise the reader's error, or
// "unexpected EOF" when it was end-of-data or none.
base::Error ReadFull(ReaderAt& r, base::MutableByteSpan buf, int64_t off);

// A device over bytes in memory (tests, fuzz targets).
class MemDevice : public Device {
 public:
  explicit MemDevice(std::vector<uint8_t> data, int sectorSize = 512)
      : data_(std::move(data)), sector_(sectorSize) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override;
  base::Error Close() override { return {}; }
  int SectorSize() const override { return sector_; }
  int64_t Size() const override { return int64_t(data_.size()); }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int sector_;
};

// A regular file or block device opened read-only (never for writing), read
// with positioned reads (pread; ReadFile at an offset on Windows). The
// platforms add the sector-size and alignment rules of raw devices on top.
class FileDevice : public Device {
 public:
  static base::Result<std::shared_ptr<FileDevice>> Open(const std::string& path);
  ~FileDevice() override;
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override;
  base::Error Close() override;
  int SectorSize() const override { return 512; }
  int64_t Size() const override { return size_; }
  int64_t DataFrom(int64_t off) override;

 private:
  // A file descriptor, or a HANDLE on Windows; -1 once closed.
  FileDevice(intptr_t fd, int64_t size) : fd_(fd), size_(size) {}
  intptr_t fd_;
  int64_t size_;
};

}  // namespace vol
