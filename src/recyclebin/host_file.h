// The Recycle Bin's files on the host, looked at and read without following
// links (symbolic links, junctions and other reparse points).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"

namespace recyclebin {

struct HostEntry {
  enum Kind { Other, File, Dir } kind = Other;  // a link is Other
  int64_t size = 0;
  base::Time modified;
};

// What the system says of the path itself; nothing when it cannot be examined.
std::optional<HostEntry> Examine(const std::string& path);
// The whole file, or nothing when it cannot be read, is a link or holds more
// than max bytes.
std::optional<std::vector<uint8_t>> ReadHostFile(const std::string& path, int64_t max);

}  // namespace recyclebin
