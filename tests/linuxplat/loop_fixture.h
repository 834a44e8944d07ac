// Loop devices and FUSE mounts for tests, released (unmounted, detached)
// when the object goes, even after a failed assertion.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fixtures/tools.h"

namespace lptest {

inline bool CanUseLoop() { return geteuid() == 0 && access("/dev/loop-control", R_OK | W_OK) == 0; }
inline bool CanUseFuse() { return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0; }

// An image file of size bytes made by a mkfs command line ("mkfs.vfat -F 32 -n LBL").
inline bool MakeImage(const std::string& path, int64_t size, const std::string& mkfs) {
  if (truncate(path.c_str(), size) != 0) {
    fixtures::WriteFile(path, {});
    if (truncate(path.c_str(), size) != 0) return false;
  }
  if (mkfs.empty()) return true;
  return fixtures::Run(mkfs + " '" + path + "'").code == 0;
}

class Loop {
 public:
  // Attaches the image; readOnly adds -r, sector sets the logical block size.
  explicit Loop(const std::string& image, bool readOnly = true, int sector = 0) {
    std::string cmd = "losetup -f --show";
    if (readOnly) cmd += " -r";
    if (sector) cmd += " -b " + std::to_string(sector);
    fixtures::RunResult r = fixtures::Run(cmd + " '" + image + "'");
    if (r.code == 0) {
      dev_ = r.out.substr(0, r.out.find('\n'));
    } else {
      err_ = r.out;
    }
  }
  ~Loop() {
    if (!dev_.empty()) fixtures::Run("losetup -d " + dev_);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  bool ok() const { return !dev_.empty(); }
  const std::string& dev() const { return dev_; }   // "/dev/loop3"
  std::string name() const { return dev_.substr(dev_.rfind('/') + 1); }  // "loop3"
  const std::string& error() const { return err_; }

 private:
  std::string dev_, err_;
};

// A FUSE mount of a device ("ntfs-3g" or "mount.exfat-fuse").
class FuseMount {
 public:
  FuseMount(const std::string& tool, const std::string& dev, const std::string& dir) : dir_(dir) {
    mkdir(dir.c_str(), 0755);
    fixtures::RunResult r = fixtures::Run(tool + " " + dev + " '" + dir + "'");
    if (r.code == 0) {
      mounted_ = true;
    } else {
      err_ = r.out;
    }
  }
  ~FuseMount() {
    if (mounted_ && fixtures::Run("umount '" + dir_ + "'").code != 0) fixtures::Run("umount -l '" + dir_ + "'");
  }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;
  bool ok() const { return mounted_; }
  const std::string& dir() const { return dir_; }
  const std::string& error() const { return err_; }

 private:
  std::string dir_, err_;
  bool mounted_ = false;
};

}  // namespace lptest
