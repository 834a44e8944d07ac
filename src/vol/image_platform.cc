/*
 * ImagePlatform hands drive listing, opening and adding to ImageDrives, and free space and host
 * reads to the two host helpers. Folder opening and folder picking fail with a message. Default
 * target, recycle bin, file checks and restore points give empty or false answers.
 */
#include "vol/image_platform.h"

#include <filesystem>

namespace vol {

namespace fs = std::filesystem;

int64_t HostFreeSpace(const std::string& path) {
  if (path.empty()) return -1;
  fs::path p(path);
  std::error_code ec;
  // Walk up to the nearest folder that exists (bounded by the path's depth).
  for (int depth = 0; depth < 4096 && !fs::exists(p, ec); depth++) {
    if (!p.has_parent_path() || p.parent_path() == p) return -1;
    p = p.parent_path();
  }
  fs::space_info si = fs::space(p, ec);
  if (ec) return -1;
  // Available bytes, meaning free space usable without privileges, not the total free space.
  return int64_t(si.available);
}

namespace {

// Keeps the shared device alive for as long as the reader is used.
class hostReader : public ReaderAt {
 public:
  // Holding the shared device keeps it open: the FileDevice destructor closes it when the last
  // owner, this reader, goes.
  explicit hostReader(std::shared_ptr<FileDevice> dev) : dev_(std::move(dev)) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    return dev_->ReadAt(buf, off);
  }

 private:
  std::shared_ptr<FileDevice> dev_;
};

}  // namespace

base::Result<std::unique_ptr<ReaderAt>> OpenHostFile(const std::string& path) {
  base::Result<std::shared_ptr<FileDevice>> dev = FileDevice::Open(path);
  if (!dev) return dev.error();
  return std::unique_ptr<ReaderAt>(std::make_unique<hostReader>(*dev));
}

std::string ImagePlatform::DefaultTarget(const Drive&) { return ""; }

base::Result<std::vector<Drive>> ImagePlatform::Drives(base::Context) { return images_.List(); }

bool ImagePlatform::Exists(const Drive&, const std::string&) { return false; }

int64_t ImagePlatform::FreeSpace(const std::string& path) { return HostFreeSpace(path); }

base::Result<DevicePtr> ImagePlatform::Open(const Drive& d) { return images_.Open(d); }

base::Result<std::unique_ptr<ReaderAt>> ImagePlatform::OpenHost(const std::string& path) {
  return OpenHostFile(path);
}

base::Error ImagePlatform::OpenPath(const std::string&) {
  return base::Error("opening folders is not available here");
}

base::Result<std::string> ImagePlatform::PickFolder(const std::string&) {
  return base::Error("the folder picker is not available here; type the folder's path instead");
}

std::string ImagePlatform::RecycleBinRoot(const Drive&) { return ""; }

std::vector<RestorePoint> ImagePlatform::RestorePoints(const Drive&) { return {}; }

vol::Where ImagePlatform::Where(const std::string& path) {
  // Relative paths belong to no drive and get an empty ID. Every absolute path maps to "host" with
  // no disks.
  if (!fs::path(path).is_absolute()) return {};
  return {"host", {}};
}

}  // namespace vol
