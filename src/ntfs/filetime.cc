/*
 * Converts FILETIME ticks to a Unix-based time by shifting the epoch, splitting the result into
 * seconds and a remainder.
 */
#include "ntfs/filetime.h"

namespace ntfs {

namespace {
constexpr uint64_t kMaxFileTime = 0x01F0000000000000ULL;
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;  // 1970-01-01 in FILETIME units
constexpr int64_t kTicksPerSecond = 10'000'000;
}  // namespace

base::Time FileTime(uint64_t ft) {
  if (ft == 0 || ft > kMaxFileTime) return base::Time::Zero();
  int64_t ticks = int64_t(ft) - kUnixEpochAsFileTime;
  int64_t sec = ticks / kTicksPerSecond;
  int64_t rem = ticks % kTicksPerSecond;
  // The remainder is in 100 ns ticks, so times 100 gives nanoseconds.
  return base::Time::FromUnix(sec, rem * 100);
}

}  // namespace ntfs
