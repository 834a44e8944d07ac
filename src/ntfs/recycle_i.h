// The Recycle Bin's $I index record: the former path and deletion time of
// its $R data item.
//
//   offset  width  field
//   0       8      version: 1 or 2
//   8       8      size of the deleted item (not read)
//   16      8      deletion time, FILETIME
//   24      520    version 1: former full path, UTF-16LE, NUL-padded (260 units)
//   24      4      version 2: path length in UTF-16 units, the NUL included
//   28      2*len  version 2: former full path, UTF-16LE
//
// The former path carries its drive (D:\Projects\Report.docx) or is a
// network path beginning with two backslashes.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/time.h"

namespace ntfs {

struct RecycleRecord {
  std::string path;    // former full path, cut at its first NUL
  base::Time deleted;  // zero when unknown
};

// Parses an $I record; nothing when it is not one (too short, unknown
// version, impossible length, or a path of 2 bytes or fewer). A version 2
// record cut one unit short (its NUL) is accepted.
std::optional<RecycleRecord> ParseRecycleI(base::ByteSpan b);

}  // namespace ntfs
