#include "vol/image_drives.h"

#include <filesystem>

namespace vol {

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = "img:";

bool powerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// FAT boot sector: jump, bytes per sector, sectors per cluster, reserved
// sectors, FAT count; the type follows from the cluster count.
std::string fatType(base::ByteSpan b) {
  uint8_t jump = base::U8(b, 0);
  if (jump != 0xEB && jump != 0xE9) return "";
  uint32_t bps = base::U16le(b, 11);
  uint32_t spc = base::U8(b, 13);
  uint32_t reserved = base::U16le(b, 14);
  uint32_t fats = base::U8(b, 16);
  uint32_t rootEntries = base::U16le(b, 17);
  if (bps < 512 || bps > 4096 || !powerOfTwo(bps) || !powerOfTwo(spc) || spc > 128 ||
      reserved == 0 || fats < 1 || fats > 2)
    return "";
  uint64_t total = base::U16le(b, 19);
  if (total == 0) total = base::U32le(b, 32);
  uint64_t fatSize = base::U16le(b, 22);
  if (fatSize == 0) fatSize = base::U32le(b, 36);
  if (total == 0 || fatSize == 0) return "";
  if (rootEntries == 0 && base::U16le(b, 22) == 0) return "FAT32";
  uint64_t rootSectors = (uint64_t(rootEntries) * 32 + bps - 1) / bps;
  uint64_t meta = reserved + fats * fatSize + rootSectors;
  if (meta >= total) return "";
  uint64_t clusters = (total - meta) / spc;
  return clusters < 4085 ? "FAT12" : "FAT16";
}

}  // namespace

std::string BootSectorFS(base::ByteSpan b) {
  if (base::HasAt(b, 3, "NTFS    ") && base::U16le(b, 510) == 0xAA55) return "NTFS";
  if (base::HasAt(b, 3, "EXFAT   ")) return "exFAT";
  if (base::U16le(b, 510) == 0xAA55) return fatType(b);
  return "";
}

ImageDrives::ImageDrives(std::vector<std::string> paths) {
  for (const std::string& p : paths) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    paths_.push_back(ec ? p : abs.lexically_normal().string());
  }
}

Drive ImageDrives::record(size_t i, const std::string& path) const {
  Drive d;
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
  uint8_t sector[512];
  if (!ReadFull(**dev, sector, 0)) {
    d.FS = BootSectorFS(sector);
    if (!d.FS.empty()) d.Kind = "volume";
  }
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
  base::Result<std::shared_ptr<FileDevice>> dev = FileDevice::Open(p);
  if (!dev) return dev.error();
  (void)(*dev)->Close();
  size_t i;
  {
    std::lock_guard lock(mu_);
    for (i = 0; i < paths_.size() && paths_[i] != p; i++) {
    }
    if (i == paths_.size()) paths_.push_back(p);
  }
  return record(i, p);
}

bool ImageDrives::Has(const std::string& id) const {
  std::lock_guard lock(mu_);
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
