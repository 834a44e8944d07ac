// The real FAT12, FAT16, FAT32 and exFAT volumes of the real-volume tests,
// shared by their maker (real_volume_prepare.cc) and the tests.
#pragma once

#include <cstdint>
#include <string>

namespace fatfs_real {

struct Case {
  std::string kind;
  int64_t bytes;
  int cluster;
};

inline const Case kCases[] = {
    {"FAT12", 1474560, 512},
    {"FAT16", 16 << 20, 2048},
    {"FAT32", 40 << 20, 512},
    {"exFAT", 8 << 20, 4096},
};

// The prepared set of a kind holds the volume as volume.img.
inline std::string SetName(const std::string& kind) { return "fat-real-" + kind; }
constexpr const char* kImage = "volume.img";
// Deleted first; a newer file partly takes its space.
constexpr const char* kVictim = "Victims/Victim.bin";
constexpr const char* kVictimPath = "Victims\\Victim.bin";

}  // namespace fatfs_real
