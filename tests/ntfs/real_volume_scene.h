// What the real NTFS volume of the real-volume tests holds, shared by its
// maker (real_volume_prepare.cc) and the tests that read it.
#pragma once

#include <cstdint>
#include <string>

namespace ntfs_real {

constexpr const char* kSet = "ntfs-real";
constexpr const char* kImage = "ntfs.img";
constexpr int64_t kImageBytes = 32 << 20;
inline const std::string kLongName =
    "A very long file name that goes on and on, well past the old eight-dot-three limit of DOS.txt";
inline const std::string kStream = "secret notes";  // a named stream of docs\\streams.txt
inline const std::string kUnicodeDir = "Ünïcödé 文件";
constexpr int64_t kModified = 1500000000;                       // 2017-07-14
constexpr uint64_t kRecycleDeleted = 132000000000000000ULL;  // 2019-04-17 18:40:00 UTC

}  // namespace ntfs_real
