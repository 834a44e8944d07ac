// Helpers for scanning real images in the fatfs tests: open, scan, read a
// found file's bytes, and ask The Sleuth Kit what it sees.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fatfs/volume.h"
#include "fixtures/fat_image.h"
#include "fixtures/tools.h"
#include "found/content.h"
#include "vol/device.h"

namespace fatfs_test {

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
  s.vol->Live = live;
  s.status = s.vol->Scan({}, nullptr, [&](found::File&& f) { s.files.push_back(std::move(f)); });
  return s;
}

// The file's bytes through Content.
inline std::vector<uint8_t> Bytes(vol::Device& dev, const found::File& f) {
  auto r = found::Content(&dev, f);
  if (!r) return {};
  std::vector<uint8_t> out(size_t(f.Size));
  base::ReadResult rr = (*r)->ReadAt(out, 0);
  out.resize(rr.n);
  return out;
}

inline const found::File* FindFile(const std::vector<found::File>& files, const std::string& path) {
  for (const auto& f : files)
    if (f.Path() == path) return &f;
  return nullptr;
}

// A regular file as fls lists it.
struct TskFile {
  std::string inode;
  bool deleted = false;
};

// fls -r -p [-d] over the image: path ("/"-separated) -> inode and state.
// Only regular files ("r/r"); TSK's virtual files are left out, and so are
// the files of deleted folders it cannot place unless orphans is set.
inline std::map<std::string, TskFile> Fls(const std::string& image, bool deletedOnly,
                                          bool orphans = false) {
  std::map<std::string, TskFile> out;
  auto r = fixtures::Run(std::string("timeout 60 fls -r -p ") + (deletedOnly ? "-d " : "") +
                         fixtures::ShellQuote(image));
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // A file TSK found only by its entry shows its type as "-/r".
    if (line.rfind("r/r ", 0) != 0 && !(orphans && line.rfind("-/r ", 0) == 0)) continue;
    auto tab = line.find('\t');
    auto colon = line.find(':');
    if (tab == std::string::npos || colon == std::string::npos) continue;
    std::string path = line.substr(tab + 1);
    if (path.rfind("$", 0) == 0 && !(orphans && path.rfind("$OrphanFiles/", 0) == 0)) continue;
    std::string head = line.substr(4, colon - 4);
    TskFile t;
    t.deleted = head.find('*') != std::string::npos;
    auto sp = head.find_last_of(' ');
    t.inode = head.substr(sp == std::string::npos ? 0 : sp + 1);
    auto paren = t.inode.find('(');
    if (paren != std::string::npos) t.inode.resize(paren);
    out[path] = t;
  }
  return out;
}

inline std::vector<uint8_t> Icat(const std::string& image, const std::string& inode) {
  std::string tmp = std::filesystem::temp_directory_path() / ("icat-" + std::to_string(getpid()) + "-" + inode);
  fixtures::Run("timeout 60 icat -r " + fixtures::ShellQuote(image) + " " + inode + " > " + tmp);
  auto b = fixtures::ReadFile(tmp);
  std::filesystem::remove(tmp);
  return b;
}

}  // namespace fatfs_test
