// Scanning real images in the fatfs tests: open, scan, read a found file's
// bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fatfs/volume.h"
#include "found/content.h"
#include "vol/device.h"

namespace fatfs_test {

// Keeps the device beside the volume so found files can still be read after the scan; vol stays
// null when status holds an open error.
struct Scanned {
  std::unique_ptr<fatfs::Volume> vol;
  vol::DevicePtr dev;
  std::vector<found::File> files;
  base::Status status;
};

inline Scanned ScanImage(const std::string& path, bool live = false) {
  Scanned s;
  auto dev = vol::FileDevice::Open(path);
  if (!dev) {
    s.status = dev.error();
    return s;
  }
  s.dev = *dev;
  auto v = fatfs::Volume::Open(s.dev, s.dev->Size());
  if (!v) {
    s.status = v.error();
    return s;
  }
  s.vol = std::move(*v);
  // Live is set before Scan runs, and the callback appends each file Scan reports to files.
  s.vol->Live = live;
  s.status = s.vol->Scan({}, nullptr, [&](found::File&& f) { s.files.push_back(std::move(f)); });
  return s;
}

// The file's bytes through Content.
inline std::vector<uint8_t> Bytes(vol::Device& dev, const found::File& f) {
  auto r = found::Content(&dev, f);
  if (!r) return {};
  // The buffer is sized to Size and then cut to the bytes read, so a short read returns fewer
  // bytes and a failed Content returns none.
  std::vector<uint8_t> out(size_t(f.Size));
  base::ReadResult rr = (*r)->ReadAt(out, 0);
  out.resize(rr.n);
  return out;
}

// Searches in order and returns the first file whose Path matches; the pointer stays valid only
// while files is unchanged.
inline const found::File* FindFile(const std::vector<found::File>& files, const std::string& path) {
  for (const auto& f : files)
    if (f.Path() == path) return &f;
  return nullptr;
}

}  // namespace fatfs_test
