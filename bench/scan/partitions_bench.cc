// Time of the search for partitions on a 2 TB sparse disk image: an MBR that
// lists an NTFS partition at 1 MiB and one near the disk's end, the rest
// holes (so the search runs its whole empty stretch and jumps to the far
// table start). Reads are real preads of the image file; the holes read as
// zeros without touching a disk, so the figure is the search's own cost.
//
//   bench_scan_partitions [image path] [runs]
// The image is made at the path when it does not exist (default
// partitions-bench.img in the current folder, sparse: a few KiB on disk).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scan/partitions.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kSize = int64_t(2000) * 1000 * 1000 * 1000;  // 2 TB
constexpr int64_t kMiB = 1 << 20;

void put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> ntfsBoot(int64_t bytes) {
  std::vector<uint8_t> b(512);
  std::memcpy(b.data() + 3, "NTFS    ", 8);
  put(b, 11, 512, 2);
  put(b, 40, uint64_t(bytes / 512 - 1), 8);
  b[510] = 0x55, b[511] = 0xAA;
  return b;
}

bool MakeImage(const std::string& path) {
  std::printf("making %s (2 TB, sparse)...\n", path.c_str());
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  std::error_code ec;
  std::filesystem::resize_file(path, uintmax_t(kSize), ec);
  if (ec) return false;
  const int64_t far = (kSize - 200 * kMiB) / kMiB * kMiB;
  std::vector<uint8_t> mbr(512);
  put(mbr, 446 + 4, 0x07, 1), put(mbr, 446 + 8, 2048, 4), put(mbr, 446 + 12, 100 * 2048, 4);
  put(mbr, 462 + 4, 0x07, 1), put(mbr, 462 + 8, uint64_t(far / 512), 4), put(mbr, 462 + 12, 100 * 2048, 4);
  mbr[510] = 0x55, mbr[511] = 0xAA;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  auto write = [&](int64_t off, const std::vector<uint8_t>& b) {
    f.seekp(off);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  };
  write(0, mbr);
  write(kMiB, ntfsBoot(100 * kMiB));
  write(far, ntfsBoot(100 * kMiB));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "partitions-bench.img";
  int runs = argc > 2 ? std::max(1, std::stoi(argv[2])) : 20;
  if (!std::ifstream(path) && !MakeImage(path)) return 1;
  auto opened = vol::FileDevice::Open(path);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().text().c_str());
    return 1;
  }
  vol::DevicePtr dev = *opened;
  std::vector<double> ms;
  size_t found = 0, probes = 0;
  for (int i = 0; i < runs; i++) {
    probes = 0;
    auto t = Clock::now();
    found = scan::findParts(*dev, nullptr, [&](int64_t) { probes++; }).size();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("findParts on %.1f TB: %zu partition(s), %zu search positions, median %.2f ms, best %.2f ms (%d runs)\n",
              double(dev->Size()) / 1e12, found, probes, ms[ms.size() / 2], ms.front(), runs);
  return found == 2 ? 0 : 1;
}
