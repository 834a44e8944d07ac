// Whether a file given to "Open a copy" can be the copy of a drive, before
// it is listed as one.
#pragma once

#include <string>

#include "base/result.h"

namespace app {

// Fine for an image that holds a file system at its start or at a usual
// partition start, or a partition table. Without any of these, a file that
// is small (below 64 KiB), not whole sectors long, or text in its first
// sector is refused with a clear error; a larger one passes (a disk whose
// table was wiped, searched by content).
base::Status CheckImageFile(const std::string& path);

}  // namespace app
