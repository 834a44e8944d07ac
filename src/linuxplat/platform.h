// The Linux platform: the machine's own drives (block devices found in
// sysfs, with the mount table, libblkid and statvfs), followed by the disk
// image files given on the command line, and the host services (free space,
// which volume holds a folder, the default target, opening folders, the
// folder picker). Nothing here opens a device for writing.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "linuxplat/drive_queries.h"
#include "linuxplat/mountinfo.h"
#include "linuxplat/sysfs.h"
#include "vol/image_drives.h"
#include "vol/platform.h"

namespace linuxplat {

struct Options {
  std::string sysRoot = "/sys";
  std::string devRoot = "/dev";
  std::string mountinfo = "/proc/self/mountinfo";
  std::vector<std::string> images{};        // --image paths, listed after the machine's drives
  std::string home{};                       // the user's home folder; $HOME (or the password file's) when empty
  std::shared_ptr<DriveQueries> queries{};  // the drives' own answers; the kernel's when null
  base::LogFn log{};
};

class Platform : public vol::Platform {
 public:
  explicit Platform(Options opt = {});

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
  base::Result<vol::Drive> AddImage(const std::string& path) override { return images_.Add(path); }

  // The program's own folder picker (shown by its window), used instead of
  // zenity or kdialog: it answers the chosen folder, or empty when the user
  // chose none.
  using Picker = std::function<base::Result<std::string>(const std::string& start, const std::string& title)>;
  void SetPicker(Picker p);
  // At shutdown: a helper picker still open is ended, and every later pick
  // answers "none chosen" at once, so that no request waits on a dialog.
  void StopPicking();

  // What one disk says about itself; computed at most once per listing.
  struct diskFacts {
    std::string model, bus, media;
    bool trim = false, removable = false, failing = false;
    int64_t size = 0;
    std::optional<vol::Health> health;
  };

 private:
  diskFacts diskInfo(const SysDisk& d);
  int diskNumber(const std::string& name);
  void flushVolume(const vol::Drive& d);
  // The volume GUID (device number "major:minor") of the file system that
  // holds an existing path, or empty.
  std::string deviceOf(const std::string& path);
  std::string homeFolder() const;
  template <class... A>
  void logf(std::string_view fmt, const A&... args) {
    base::Logf(opt_.log, fmt, args...);
  }

  Options opt_;
  vol::ImageDrives images_;
  std::mutex mu_;
  std::vector<vol::Drive> drives_;       // the last list, under mu_
  std::map<std::string, int> numbers_;   // disk numbers by kernel name, kept for the run, under mu_
  int nextNumber_ = 0;
  Picker picker_;                        // under mu_
  std::atomic<bool> stopPicking_{false};
};

// The date-and-time folder name of a default target: "2025-03-07 14-05".
std::string TargetFolderName(base::Time t);

}  // namespace linuxplat
