// The host operations the rest of the program needs. The Linux platform and
// the image-file drives implement it; tests use fakes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "vol/device.h"
#include "vol/drive.h"

namespace vol {

struct Where {
  std::string ID;          // the volume's drive ID, empty when none holds the path
  std::vector<int> Disks;  // the disks it spans
};

class Platform {
 public:
  virtual ~Platform() = default;
  // A suggested folder for files recovered from the drive; empty when none.
  virtual std::string DefaultTarget(const Drive& d) = 0;
  // The drive list: volumes first, then disks. Kept for Where/DefaultTarget.
  virtual base::Result<std::vector<Drive>> Drives(base::Context ctx) = 0;
  // Whether folder\name (relative to the drive's live volume root) exists.
  virtual bool Exists(const Drive& d, const std::string& path) = 0;
  // Free bytes on the volume holding path (nearest existing parent); -1 unknown.
  virtual int64_t FreeSpace(const std::string& path) = 0;
  // Opens the drive's Path for reading, never for writing.
  virtual base::Result<DevicePtr> Open(const Drive& d) = 0;
  // Opens a host file for reading; closing is the reader's destruction.
  virtual base::Result<std::unique_ptr<ReaderAt>> OpenHost(const std::string& path) = 0;
  // Shows a folder or opens a file in the desktop shell.
  virtual base::Error OpenPath(const std::string& path) = 0;
  // Lets the user choose a folder; empty text when none was chosen.
  virtual base::Result<std::string> PickFolder(const std::string& start) = 0;
  // The drive's Recycle Bin folder, or empty.
  virtual std::string RecycleBinRoot(const Drive& d) = 0;
  virtual std::vector<RestorePoint> RestorePoints(const Drive& d) = 0;
  virtual vol::Where Where(const std::string& path) = 0;
  // Lists a disk image file as a drive from now on (a copy made while the
  // program runs) and gives its record.
  virtual base::Result<Drive> AddImage(const std::string&) {
    return base::Error("disk images cannot be opened here");
  }
};

}  // namespace vol
