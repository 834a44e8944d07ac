// The sample drive of --demo: a small FAT volume with deleted photos,
// documents and a deleted folder (made by scripts/make-sample-drive.sh),
// kept compressed inside the executable, so that a newcomer can try a whole
// scan, preview and recovery without touching a real drive.
#pragma once

#include <string>

#include "base/result.h"

namespace recovery {

// Writes the image as dir/sample-drive.img (the system's temporary folder
// when dir is empty) and returns its path.
base::Result<std::string> WriteSampleDrive(const std::string& dir);

}  // namespace recovery
