// Where a copy may be written: the same rules as for recovered files (a
// full path, never on the drive being copied, a drive the system knows,
// room enough), plus those of an image file: a file name, not a folder, and
// nothing of that name already there unless it is a copy to continue (the
// image with its map beside it).
#pragma once

#include <cstdint>
#include <string>

#include "vol/drive.h"
#include "vol/platform.h"

namespace imaging {

struct TargetCheck {
  bool ok = false;
  std::string path;      // the image file checked
  bool resume = false;   // an earlier copy is there and will be continued
  int64_t free = -1;     // free bytes on its drive; -1 unknown
  int64_t need = 0;      // bytes the copy may still write
  std::string error;     // why it cannot be used
  std::string hint;      // what the user can do
};

// Checks an image path for a copy of the drive src of size bytes. Never
// fails: a path that cannot be used comes back with ok false and texts.
TargetCheck CheckTarget(vol::Platform& pf, const vol::Drive& src, int64_t size, const std::string& path);

}  // namespace imaging
