// The Windows platform: the computer's lettered volumes and physical disks
// through Win32 (followed by disk image files given with --image), their
// health, and the host services (free space, which volume holds a folder,
// the default target, the shell, the folder dialog, the Recycle Bin, the
// shadow copies). Nothing here opens a drive for writing; the only handle
// with write access is the one that asks a volume to flush pending writes.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "vol/image_drives.h"
#include "vol/platform.h"

namespace winplat {

class Device;

class Platform : public vol::Platform {
 public:
  explicit Platform(base::LogFn log = {}, std::vector<std::string> images = {})
      : Logf(std::move(log)), images_(std::move(images)) {}

  std::string DefaultTarget(const vol::Drive& d) override;
  base::Result<std::vector<vol::Drive>> Drives(base::Context ctx) override;
  bool Exists(const vol::Drive& d, const std::string& path) override;
  int64_t FreeSpace(const std::string& path) override;
  base::Result<vol::DevicePtr> Open(const vol::Drive& d) override;
  base::Result<std::unique_ptr<vol::ReaderAt>> OpenHost(const std::string& path) override;
  base::Error OpenPath(const std::string& path) override;
  base::Result<std::string> PickFolder(const std::string& start) override;
  std::string RecycleBinRoot(const vol::Drive& d) override;
  std::vector<vol::RestorePoint> RestorePoints(const vol::Drive& d) override;
  vol::Where Where(const std::string& path) override;

  base::LogFn Logf;
  void* Owner = nullptr;  // the window that owns the folder dialog (an HWND)

  struct diskFacts {
    std::string model, bus, media;
    bool trim = false, removable = false, failing = false;
    int64_t size = 0;
    std::optional<vol::Health> health;
  };

 private:
  std::optional<diskFacts> diskInfo(int n);
  void flushVolume(const vol::Drive& d);
  template <class... A>
  void logf(std::string_view fmt, const A&... args) {
    base::Logf(Logf, fmt, args...);
  }

  vol::ImageDrives images_;
  std::mutex mu_;
  std::vector<vol::Drive> drives_;  // the last list, under mu_
};

// The volume name of a mount point ("\\?\volume{...}\", lower case), or empty.
std::string volumeGUID(const std::string& mount);

// The drive's health from what the disk answers: the NVMe log page, else the
// ATA SMART data, else the failure prediction alone; none when it says nothing.
std::optional<vol::Health> diskHealth(int n, Device& dev, const std::string& bus, const std::string& media,
                                      bool predict);
// ATA SMART data of PhysicalDriveN, through the pass-through or the SMART
// receive control code; none when neither answers.
std::optional<std::vector<uint8_t>> ataSmart(int n);

}  // namespace winplat
