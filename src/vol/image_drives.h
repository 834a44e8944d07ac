// Disk image files given on the command line, listed as drives. Any
// Platform can embed them: List() gives their Drive records ("img:1",
// "img:2", ... in the order given, stable for the run) and Open() opens one
// read-only.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "vol/device.h"
#include "vol/drive.h"

namespace vol {

class ImageDrives {
 public:
  explicit ImageDrives(std::vector<std::string> paths);

  // One drive per image: a "volume" when a boot sector the registered probes
  // recognise is at offset 0 (see vol/boot_probe.h), else a "disk". An image that cannot be read is still
  // listed, with a note.
  std::vector<Drive> List() const;
  // Whether the ID names one of the images.
  bool Has(const std::string& id) const;
  // Opens the image of the drive (by its ID) read-only.
  base::Result<DevicePtr> Open(const Drive& d) const;
  // Lists one more image while the program runs (a copy just made, or one
  // made earlier) and gives its record; an image already listed keeps its
  // ID. Fails when the file cannot be read.
  base::Result<Drive> Add(const std::string& path);

 private:
  Drive record(size_t i, const std::string& path) const;
  mutable std::mutex mu_;
  std::vector<std::string> paths_;  // absolute paths, in the order given; under mu_
};

}  // namespace vol
