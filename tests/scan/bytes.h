// Sizes, made-up file bytes and image patching shared by the scan tests and
// the makers of their images: the C++ library only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/tools.h"

namespace scantest {

constexpr int64_t MiB = 1 << 20;
constexpr int64_t KiB = 1 << 10;

// A 64-byte-header BMP of the given total size, the rest random.
inline std::vector<uint8_t> BMP(uint32_t size, uint32_t seed) {
  std::vector<uint8_t> b = fixtures::RandomBytes(size, seed);
  const uint8_t hdr[18] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 40, 0, 0, 0};
  std::copy(std::begin(hdr), std::end(hdr), b.begin());
  for (int i = 0; i < 4; i++) b[2 + i] = uint8_t(size >> (8 * i));
  return b;
}

// Overwrites bytes of an image file in place.
inline void Patch(const std::string& path, int64_t off, const std::vector<uint8_t>& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(off);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A whole file in one read (large images).
inline std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> b(size_t(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
  return b;
}

// An empty file of the given size (sparse where the system can).
inline bool MakeSparseFile(const std::string& path, int64_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  std::error_code ec;
  std::filesystem::resize_file(path, uintmax_t(size), ec);
  return !ec;
}

// Seconds since 1970 of a day at noon (UTC).
inline int64_t Day(int y, int m, int d) {
  using namespace std::chrono;
  return duration_cast<seconds>(sys_days{year{y} / month(unsigned(m)) / day(unsigned(d))}.time_since_epoch()).count() +
         12 * 3600;
}

}  // namespace scantest
