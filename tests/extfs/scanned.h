// Scanning an ext image with the reader and reading found files back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "extfs/volume.h"
#include "found/content.h"
#include "vol/device.h"

namespace extfs_test {

// Holds the results of one scan; dev stays open so ReadBack can read found files after the scan.
struct Scanned {
  std::string error;
  std::vector<found::File> files;
  std::vector<found::Trouble> troubles;
  vol::DevicePtr dev;
  vol::FsKind kind = vol::FsKind::None;

  // By path with "/" between folders.
  std::map<std::string, const found::File*> byPath() const {
    // Backslashes become "/". If two files share a path, the later one wins. The pointers point
    // into files, so they hold only while files is unchanged.
    std::map<std::string, const found::File*> out;
    for (const found::File& f : files) {
      std::string p = f.Path();
      for (char& c : p)
        if (c == '\\') c = '/';
      out[p] = &f;
    }
    return out;
  }
  // Matches notices by exact text.
  bool noticed(const std::string& text) const {
    for (const found::Trouble& t : troubles)
      if (t.notice == text) return true;
    return false;
  }
};

// Stops at the first open failure with its text. A failed Scan still keeps the files and troubles
// already gathered.
inline Scanned ScanImage(const std::string& path, bool live = false) {
  Scanned s;
  auto dev = vol::FileDevice::Open(path);
  if (!dev) {
    s.error = dev.error().text();
    return s;
  }
  s.dev = *dev;
  auto v = extfs::Volume::Open(s.dev, s.dev->Size());
  if (!v) {
    s.error = v.error().text();
    return s;
  }
  (*v)->Live = live;
  s.kind = (*v)->FS();
  base::Status st = (*v)->Scan(base::Context{}, nullptr, [&](found::File&& f) { s.files.push_back(std::move(f)); });
  if (!st) s.error = st.error().text();
  s.troubles = (*v)->Troubles();
  return s;
}

// Gives an empty vector on any failure, otherwise exactly f.Size bytes.
inline std::vector<uint8_t> ReadBack(vol::ReaderAt* dev, const found::File& f) {
  auto r = found::Content(dev, f);
  if (!r) return {};
  std::vector<uint8_t> out(size_t(f.Size));
  if (vol::ReadFull(**r, out, 0)) return {};
  return out;
}

}  // namespace extfs_test
