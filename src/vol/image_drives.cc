/*
 * Keeps the list of image paths under mu_, and derives each drive ID from the path's position as
 * "img:" plus its 1-based index. List and Open copy the list under the lock, then open files
 * without holding it. record opens an image, probes its boot sector and closes it again. Add opens
 * the file first and appends its path only when it is new.
 */
#include "vol/image_drives.h"

#include <filesystem>

#include "vol/boot_probe.h"

namespace vol {

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = "img:";

}  // namespace

ImageDrives::ImageDrives(std::vector<std::string> paths) {
  for (const std::string& p : paths) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    // If the path cannot be made absolute, it is kept as given. Otherwise it is normalised, so two
    // spellings of one file compare equal in Add.
    paths_.push_back(ec ? p : abs.lexically_normal().string());
  }
}

Drive ImageDrives::record(size_t i, const std::string& path) const {
  Drive d;
  // Index 0 gives "img:1".
  d.ID = kPrefix + std::to_string(i + 1);
  d.Kind = "disk";
  d.Label = fs::path(path).filename().string();
  d.Path = path;
  base::Result<std::shared_ptr<FileDevice>> dev = FileDevice::Open(path);
  if (!dev) {
    d.Note = "This image file cannot be read.";
    return d;
  }
  d.Size = (*dev)->Size();
  // An unreadable first sector reads as zeros: a backup may still name the
  // file system, as it does for the scan.
  uint8_t sector[512] = {};
  (void)ReadFull(**dev, sector, 0);
  // The device is passed too, so a backup boot sector can name the file system when sector 0 does
  // not. Any name at all makes the image a "volume".
  d.FS = TextOf(ProbeBoot(sector, dev->get(), d.Size).kind);
  if (!d.FS.empty()) d.Kind = "volume";
  (void)(*dev)->Close();
  return d;
}

std::vector<Drive> ImageDrives::List() const {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(mu_);
    paths = paths_;
  }
  std::vector<Drive> out;
  for (size_t i = 0; i < paths.size(); i++) out.push_back(record(i, paths[i]));
  return out;
}

base::Result<Drive> ImageDrives::Add(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  std::string p = ec ? path : abs.lexically_normal().string();
  // The file is opened only to prove it can be read, so a file that fails is never listed.
  base::Result<std::shared_ptr<FileDevice>> dev = FileDevice::Open(p);
  if (!dev) return dev.error();
  (void)(*dev)->Close();
  size_t i;
  {
    std::lock_guard lock(mu_);
    // A path already in the list keeps its index i, and so its ID.
    for (i = 0; i < paths_.size() && paths_[i] != p; i++) {
    }
    if (i == paths_.size()) paths_.push_back(p);
  }
  return record(i, p);
}

bool ImageDrives::Has(const std::string& id) const {
  std::lock_guard lock(mu_);
  // Each ID "img:N" is rebuilt and compared; an ID beyond the list, or not in that form, matches
  // none.
  for (size_t i = 0; i < paths_.size(); i++)
    if (id == kPrefix + std::to_string(i + 1)) return true;
  return false;
}

base::Result<DevicePtr> ImageDrives::Open(const Drive& d) const {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(mu_);
    paths = paths_;
  }
  for (size_t i = 0; i < paths.size(); i++) {
    if (d.ID != kPrefix + std::to_string(i + 1)) continue;
    base::Result<std::shared_ptr<FileDevice>> dev = FileDevice::Open(paths[i]);
    if (!dev) return dev.error();
    return DevicePtr(*dev);
  }
  return base::Error("the drive could not be opened for reading: no such image");
}

}  // namespace vol
