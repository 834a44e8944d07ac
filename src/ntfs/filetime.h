// Windows FILETIME: 100-nanosecond units since 1601-01-01 UTC.
#pragma once

#include <cstdint>

#include "base/time.h"

namespace ntfs {

// The instant a FILETIME names. 0 and values above 0x01F0000000000000
// (beyond any plausible date) give the zero (unknown) time.
base::Time FileTime(uint64_t ft);

}  // namespace ntfs
