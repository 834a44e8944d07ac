// Speed of the deep scan over a 2 GiB image of random bytes held in the page
// cache (a volume without a file system, so the whole device is carved at
// 512-byte steps), and its ratio to a plain sequential read of the same
// image in 4 MiB blocks in the same run. The target is a ratio of 0.8 or more.
//
//   bench_scan_deep [image path] [GiB]
// The image is made at the path when it does not exist (default
// deep-bench.img in the current folder, 2 GiB).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "scan/scan.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool MakeImage(const std::string& path, int64_t size) {
  std::printf("making %s (%lld bytes of random data)...\n", path.c_str(), static_cast<long long>(size));
  std::fflush(stdout);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> buf(1 << 17);  // 1 MiB
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int64_t done = 0; done < size && f; done += int64_t(buf.size() * 8)) {
    for (uint64_t& w : buf) {  // xorshift64*
      x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
      w = x * 0x2545F4914F6CDD1Dull;
    }
    f.write(reinterpret_cast<const char*>(buf.data()), std::streamsize(buf.size() * 8));
  }
  return bool(f);
}

// Seconds for one sequential pass in 4 MiB blocks.
double PlainRead(vol::Device& dev) {
  std::vector<uint8_t> buf(4 << 20);
  auto t = Clock::now();
  for (int64_t off = 0; off < dev.Size(); off += int64_t(buf.size())) (void)dev.ReadAt(buf, off);
  return Seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "deep-bench.img";
  int64_t size = (argc > 2 ? std::stoll(argv[2]) : 2) << 30;
  if (!std::ifstream(path) && !MakeImage(path, size)) return 1;
  auto opened = vol::FileDevice::Open(path);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().text().c_str());
    return 1;
  }
  vol::DevicePtr dev = *opened;
  const double gib = double(dev->Size()) / double(1 << 30);
  PlainRead(*dev);  // into the page cache
  double plain = PlainRead(*dev);

  vol::Drive drive;
  drive.ID = "bench";
  drive.Kind = "volume";
  scan::Options o;
  o.Deep = true;
  auto t = Clock::now();
  auto s = scan::Scan::Start(drive, dev, o, nullptr);
  s->Wait();
  double deep = Seconds(t);
  scan::Progress p = s->Progress();

  std::printf("image            %.2f GiB\n", gib);
  std::printf("plain read       %.2f GiB/s\n", gib / plain);
  std::printf("deep scan        %.2f GiB/s (%s, %lld of %lld bytes, %lld files)\n", gib / deep, p.Phase.c_str(),
              static_cast<long long>(p.Done), static_cast<long long>(p.Total), static_cast<long long>(p.Files));
  std::printf("ratio            %.2f (target 0.80)\n", plain / deep);
  return 0;
}
