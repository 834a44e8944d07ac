// A Platform over disk image files only, independent of any operating
// system's drives. Host paths are files of the computer itself, never of an
// image, so every absolute folder counts as a folder of the drive "host".
#pragma once

#include <string>
#include <vector>

#include "vol/image_drives.h"
#include "vol/platform.h"

namespace vol {

class ImagePlatform : public Platform {
 public:
  explicit ImagePlatform(std::vector<std::string> images) : images_(std::move(images)) {}

  std::string DefaultTarget(const Drive& d) override;
  base::Result<std::vector<Drive>> Drives(base::Context ctx) override;
  bool Exists(const Drive& d, const std::string& path) override;
  int64_t FreeSpace(const std::string& path) override;
  base::Result<DevicePtr> Open(const Drive& d) override;
  base::Result<std::unique_ptr<ReaderAt>> OpenHost(const std::string& path) override;
  base::Error OpenPath(const std::string& path) override;
  base::Result<std::string> PickFolder(const std::string& start) override;
  std::string RecycleBinRoot(const Drive& d) override;
  std::vector<RestorePoint> RestorePoints(const Drive& d) override;
  vol::Where Where(const std::string& path) override;
  base::Result<vol::Drive> AddImage(const std::string& path) override { return images_.Add(path); }

 private:
  ImageDrives images_;
};

// Free bytes for an unprivileged user on the file system holding path, or
// its nearest existing parent; -1 when unknown.
int64_t HostFreeSpace(const std::string& path);
// A host file opened read-only as a positioned reader.
base::Result<std::unique_ptr<ReaderAt>> OpenHostFile(const std::string& path);

}  // namespace vol
