// The volumes the recovery-over-the-API tests recover from, shared by their
// maker (recover_prepare.cc) and the tests.
#pragma once

#include <cstdint>

namespace restore_real {

// An NTFS volume made by mkntfs and ntfs-3g (ntfs.img): live and deleted
// files whose clusters were not reused, with names that need cleaning.
constexpr const char* kNtfsSet = "restore-ntfs";
constexpr const char* kNtfsImage = "ntfs.img";
// A FAT32 volume made by mkfs.vfat and changed with mtools (volume.img).
constexpr const char* kFatSet = "restore-fat32";
constexpr const char* kFatImage = "volume.img";
constexpr int64_t kFatModified = 1600000000;

}  // namespace restore_real
