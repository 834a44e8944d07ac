// Content: the one way to read a found file's bytes. The reader serves
// exactly Size bytes from offset 0; destroying it releases what it holds.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "found/file.h"
#include "vol/device.h"

namespace found {

// Opens a host file for reading (the Platform's OpenHost).
using HostOpener = std::function<base::Result<std::unique_ptr<vol::ReaderAt>>(const std::string&)>;

// "this file is stored compressed or encrypted by the file system and cannot
// be recovered", of kind Damaged.
base::Error ErrDamaged();

// dev may be null only for files that need no device (resident, host path).
base::Result<std::unique_ptr<vol::ReaderAt>> Content(vol::ReaderAt* dev, const File& f,
                                                     const HostOpener& host = nullptr);

// Readers used by Content, exposed for tests.
class ResidentReader : public vol::ReaderAt {
 public:
  explicit ResidentReader(std::vector<uint8_t> bytes) : b_(std::move(bytes)) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override;

 private:
  std::vector<uint8_t> b_;
};

class ExtentReader : public vol::ReaderAt {
 public:
  ExtentReader(vol::ReaderAt* dev, std::vector<Extent> extents, int64_t size)
      : dev_(dev), ext_(std::move(extents)), size_(size) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override;

 private:
  vol::ReaderAt* dev_;
  std::vector<Extent> ext_;
  int64_t size_;
};

}  // namespace found
