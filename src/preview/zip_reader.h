// ZIP archives read through libzip from a file's content. Reading an entry
// to its end verifies its checksum and its declared size.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "vol/device.h"

typedef struct zip zip_t;

namespace preview {

class ZipReader {
 public:
  // Opens the archive: its central directory must be readable.
  static base::Result<ZipReader> Open(vol::ReaderAt& r, int64_t size);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  int64_t Count() const;
  // The entry's name in UTF-8.
  std::string Name(int64_t i) const;
  // The declared uncompressed size, or -1 when unknown.
  int64_t Size(int64_t i) const;
  // Reads entry i to its end, keeping at most `keep` bytes in *out (out may
  // be null). With stopAfterKeep, reading ends once `keep` bytes are held
  // and the checksum is not verified. An error when the entry cannot be
  // opened, fails to decompress, is longer than declared or fails its check.
  base::Error Read(int64_t i, size_t keep, std::string* out, bool stopAfterKeep = false) const;

  struct Source;  // what libzip reads the archive from

 private:
  struct Closer {
    void operator()(zip_t* z) const;
  };
  ZipReader() = default;
  std::unique_ptr<Source> src_;
  std::unique_ptr<zip_t, Closer> zip_;
};

}  // namespace preview
