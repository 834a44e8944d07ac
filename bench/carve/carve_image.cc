// Runs the carving scanner over a whole image file at 512-byte alignment
// and writes one line per hit: offset, size, extension. Prints the wall
// time, the throughput and the peak resident memory to standard error.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "carve/carve.h"

namespace {

long peakKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: carve_image IMAGE HITS.tsv\n");
    return 2;
  }
  auto dev = vol::FileDevice::Open(argv[1]);
  if (!dev) {
    std::fprintf(stderr, "carve_image: %s\n", dev.error().text().c_str());
    return 1;
  }
  FILE* out = std::fopen(argv[2], "w");
  if (!out) return 1;
  const int64_t size = (*dev)->Size();
  carve::Region all{0, size};
  int hits = 0;
  auto start = std::chrono::steady_clock::now();
  base::Status st = carve::Scan(std::stop_token(), **dev, size, {&all, 1}, carve::Options{}, nullptr,
                                [&](carve::Hit h) {
                                  hits++;
                                  std::fprintf(out, "%lld\t%lld\t%s\n", (long long)h.Off,
                                               (long long)h.Size, h.Ext.c_str());
                                });
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fclose(out);
  if (!st) return 1;
  std::fprintf(stderr, "carve_image: %d hits, %.3f s, %.1f MiB/s, peak %ld KiB\n", hits, secs,
               double(size) / (1 << 20) / secs, peakKiB());
  return 0;
}
