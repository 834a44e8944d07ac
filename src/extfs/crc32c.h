// CRC-32C (Castagnoli), the checksum of ext4's metadata_csum and of the
// jbd2 journal's v2/v3 checksums. Seeded and chained the way those use it:
// the result of one call is the seed of the next, with no final inversion.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace extfs {

uint32_t Crc32c(uint32_t seed, base::ByteSpan data);

}  // namespace extfs
