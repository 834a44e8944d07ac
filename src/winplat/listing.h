// Pure pieces of the host services: the shadow-copy listing, the volume name
// in a final path, and the choice and name of the default target folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/time.h"
#include "vol/drive.h"

namespace winplat {

// The restore points of the volume named guid in what the shadow-copy
// command printed: lines "volume name|device object|install time (RFC 3339)".
// Lines of other volumes, with another number of fields, or whose time does
// not parse are skipped.
std::vector<vol::RestorePoint> ParseShadowCopies(std::string_view out, const std::string& guid);

// The volume name ("\\?\volume{...}\", lower case) at the start of a path in
// the GUID form; empty when the path has no such start.
std::string VolumeOfFinalPath(const std::string& path);

// The default target for files recovered from scanned: on the volume with
// the most free space (free(root) for each root "X:\") among the other
// readable volumes, not on the scanned disk; a folder named after the local
// time now. Empty when there is no such volume.
std::string PickDefaultTarget(const std::vector<vol::Drive>& drives, const vol::Drive& scanned,
                              const std::function<int64_t(const std::string&)>& free, base::Time now);

}  // namespace winplat
