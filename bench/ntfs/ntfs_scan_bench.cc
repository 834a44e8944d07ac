// Speed of the NTFS file scan on a volume with 200,000 files, half of them
// deleted, made by mkntfs and ntfs-3g (built once and kept, as it takes a
// couple of minutes). Reports MFT records per second for the whole scan
// (Open included), the ratio to a plain read of the same MFT bytes, the
// ratio to The Sleuth Kit's `fls -r -d -p` and to `ntfsundelete -s` on the
// same image in the same run, and the peak memory per listed file.
//
//   bench_ntfs_scan [image path] [files] [--no-tools]
// The image is made at the path when it does not exist (default
// ntfs-bench.img in the current folder, 200000 files).
#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "ntfs/volume.h"
#include "shared/bench_image.h"

namespace {

// Times are CPU seconds (user and system) of this thread or of the tool's
// process: the machine is shared, and CPU time is what the work costs
// whatever else runs beside it.
struct Clock {
  using time_point = double;
  static double now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
  }
};
double Seconds(double since) { return Clock::now() - since; }

// Bytes of heap in use now (small blocks and large mapped ones).
int64_t HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return int64_t(mi.uordblks + mi.hblkhd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "ntfs-bench.img";
  int files = argc > 2 ? std::atoi(argv[2]) : 200000;
  if (!benchimg::EnsureNtfsImage(path, files)) return 1;

  auto dev = vol::FileDevice::Open(path);
  if (!dev) return std::fprintf(stderr, "%s\n", dev.error().text().c_str()), 1;
  auto opened = ntfs::Volume::Open(*dev, (*dev)->Size());
  if (!opened) return std::fprintf(stderr, "%s\n", opened.error().text().c_str()), 1;
  ntfs::Volume& v = **opened;
  const int64_t records = v.Records();

  // Plain read of the MFT bytes, 4 MiB at a time (warm cache, like the scan).
  std::vector<uint8_t> buf(4 << 20);
  double plain = 1e9;
  for (int rep = 0; rep < 4; rep++) {
    auto t0 = Clock::now();
    for (int64_t off = 0; off < v.mftSize(); off += int64_t(buf.size())) {
      base::MutableByteSpan part(buf.data(), size_t(std::min<int64_t>(int64_t(buf.size()), v.mftSize() - off)));
      (void)v.readRuns(v.mftRuns(), part, off);
    }
    if (rep > 0) plain = std::min(plain, Seconds(t0));
  }

  // The whole scan: Open and Scan, keeping every listed file. The first
  // round measures the heap (files kept in a deque, which holds exactly
  // what was listed); the timed rounds keep them in a vector reserved for
  // Records() files, the bound the scan engine knows once the volume is
  // open, so the figure is the reader's and not that of regrowing an array.
  double scan = 1e9;
  size_t listed = 0;
  int64_t perFile = 0;
  {
    std::deque<found::File> out;
    const int64_t before = HeapInUse();
    int64_t peak = before;
    auto v2 = ntfs::Volume::Open(*dev, (*dev)->Size());
    if (!v2) return 1;
    (void)(*v2)->Scan({}, nullptr, [&](found::File&& f) {
      out.push_back(std::move(f));
      // Sampled while the scan's tables and the listed files both exist.
      if (out.size() % 1024 == 0) peak = std::max(peak, HeapInUse());
    });
    peak = std::max(peak, HeapInUse());
    listed = out.size();
    if (listed) perFile = (peak - before) / int64_t(listed);
  }
  for (int rep = 0; rep < 3; rep++) {
    std::vector<found::File> out;
    double t0 = Clock::now();
    auto v2 = ntfs::Volume::Open(*dev, (*dev)->Size());
    if (!v2) return 1;
    out.reserve(size_t((*v2)->Records()));
    (void)(*v2)->Scan({}, nullptr, [&](found::File&& f) { out.push_back(std::move(f)); });
    scan = std::min(scan, Seconds(t0));
  }
  // The same with every file dropped as it comes: the reader alone.
  double bare = 1e9;
  for (int rep = 0; rep < 3; rep++) {
    double t0 = Clock::now();
    auto v2 = ntfs::Volume::Open(*dev, (*dev)->Size());
    if (!v2) return 1;
    (void)(*v2)->Scan({}, nullptr, [&](found::File&&) {});
    bare = std::min(bare, Seconds(t0));
  }

  bool tools = !(argc > 3 && std::string(argv[3]) == "--no-tools");
  double fls = tools && fixtures::HaveTool("fls") ? benchimg::TimeCommand("fls -r -d -p " + path).cpu : -1;
  double undel = tools && fixtures::HaveTool("ntfsundelete") ? benchimg::TimeCommand("ntfsundelete -s " + path).cpu : -1;

  double mib = double(v.mftSize()) / (1 << 20);
  std::printf("MFT: %lld records, %.1f MiB; listed files: %zu\n", (long long)records, mib, listed);
  std::printf("CPU times. plain read of the MFT bytes: %.3f s (%.0f MiB/s)\n", plain, mib / plain);
  std::printf("whole scan (Open + Scan): %.3f s, %.0f records/s, %.2fx the plain read (target <= 3x)\n",
              scan, double(records) / scan, scan / plain);
  std::printf("the same, files dropped as they come (the reader alone): %.3f s, %.2fx the plain read\n",
              bare, bare / plain);
  if (fls > 0) std::printf("fls -r -d -p: %.3f s, the scan is %.1fx faster (target >= 10x)\n", fls, fls / scan);
  if (undel > 0)
    std::printf("ntfsundelete -s: %.3f s, the scan is %.1fx faster (target > 1x)\n", undel, undel / scan);
  std::printf("peak heap per listed file (scan tables and the listed files): %lld bytes\n", (long long)perFile);
  return 0;
}
