// Reads from raw devices, which accept only whole sectors at sector offsets.
// Shared by the platforms' raw devices.
#pragma once

#include <cstdint>
#include <functional>

#include "base/bytes.h"
#include "base/result.h"

namespace vol {

// One positioned read of n bytes at off, repeated until done, the end or an
// error; returns what arrived, with an error only for a system error.
using RawRead = std::function<base::ReadResult(uint8_t* p, size_t n, int64_t off)>;

// Reads buf at off from a device of the given sector size and size (0 when
// unknown, then nothing is clipped). Aligned requests go straight into buf;
// others through a sector-aligned bounce buffer at a 4 KiB memory boundary.
// A short read zeroes the rest of buf and returns the system's error, or
// end-of-data when the request ran past the end, else "unexpected EOF".
base::ReadResult AlignedRead(base::MutableByteSpan buf, int64_t off, int64_t sector, int64_t size,
                             const RawRead& raw);

}  // namespace vol
