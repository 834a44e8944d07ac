// Copy rate of a healthy drive: an image of random bytes held in the page
// cache, copied into an image file by the copy engine (with its map, and
// with the flush that makes the map trustworthy), against `dd bs=4M` of the
// same bytes into a file of the same folder, and `dd bs=4M conv=fdatasync`
// (dd with the same flush), in the same run. Best of three rounds each; the
// written files are removed between rounds. The target is a ratio of 0.8 or
// more against plain dd.
//
//   bench_image [work folder] [MiB] [read size in KiB]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/copier.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool MakeSource(const std::string& path, int64_t mib) {
  std::printf("making %s (%lld MiB of random bytes)...\n", path.c_str(), static_cast<long long>(mib));
  std::fflush(stdout);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> buf((1 << 20) / 8);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int64_t i = 0; i < mib; i++) {
    for (uint64_t& w : buf) {  // xorshift64*
      x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
      w = x * 0x2545F4914F6CDD1Dull;
    }
    f.write(reinterpret_cast<const char*>(buf.data()), std::streamsize(buf.size() * 8));
  }
  return bool(f);
}

void Warm(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> buf(4 << 20);
  while (f.read(buf.data(), std::streamsize(buf.size())) || f.gcount() > 0) {
  }
}

void Clean(const std::string& dir) {
  std::error_code ec;
  fs::remove(dir + "/out.img", ec);
  fs::remove(dir + "/out.img.map", ec);
  sync();
}

double RunDd(const std::string& dir, const std::string& extra) {
  Clean(dir);
  auto t = Clock::now();
  std::string cmd = "dd if='" + dir + "/source.img' of='" + dir + "/out.img' bs=4M status=none " + extra;
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "dd failed\n");
    std::exit(1);
  }
  return Seconds(t);
}

double RunCopy(const std::string& dir, imaging::Options opt) {
  Clean(dir);
  auto dev = vol::FileDevice::Open(dir + "/source.img");
  if (!dev) {
    std::fprintf(stderr, "%s\n", dev.error().text().c_str());
    std::exit(1);
  }
  auto t = Clock::now();
  imaging::Copier c(*dev, dir + "/out.img", opt);
  base::Status st = c.Open();
  if (st) st = c.Run({});
  double s = Seconds(t);
  if (!st) {
    std::fprintf(stderr, "copy failed: %s\n", st.error().text().c_str());
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "image-bench";
  int64_t mib = argc > 2 ? std::atoll(argv[2]) : 1024;
  imaging::Options opt;
  if (argc > 3) opt.Block = std::atoll(argv[3]) << 10;
  fs::create_directories(dir);
  std::string src = dir + "/source.img";
  std::error_code ec;
  if (fs::file_size(src, ec) != uint64_t(mib) << 20 && !MakeSource(src, mib)) return 1;
  Warm(src);
  double dd = 1e9, ddSync = 1e9, copy = 1e9;
  for (int round = 0; round < 3; round++) {
    dd = std::min(dd, RunDd(dir, ""));
    ddSync = std::min(ddSync, RunDd(dir, "conv=fdatasync"));
    copy = std::min(copy, RunCopy(dir, opt));
  }
  Clean(dir);
  double mb = double(mib);
  std::printf("dd bs=4M:                  %7.3f s  %8.1f MiB/s\n", dd, mb / dd);
  std::printf("dd bs=4M conv=fdatasync:   %7.3f s  %8.1f MiB/s\n", ddSync, mb / ddSync);
  std::printf("copy engine (with map):    %7.3f s  %8.1f MiB/s\n", copy, mb / copy);
  std::printf("ratio to dd: %.2f (target >= 0.8); to dd with fdatasync: %.2f\n", dd / copy, ddSync / copy);
  return 0;
}
