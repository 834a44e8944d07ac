// Time of one file's whole preview (content opened through its extents,
// the file read, header, decode, thumbnail, watermark, JPEG) for a
// 24-megapixel photo and a 50 MB PNG, each inside an image file that sits
// in the page cache. Reports the median and the fastest of several runs,
// the median thread CPU time (what the machine's load does not inflate),
// and the plain read of the same bytes for comparison.
//
//   bench_preview [folder] [runs]
// The pictures and the image are made in the folder once (default
// preview-bench in the current folder) with ImageMagick.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/tools.h"
#include "found/content.h"
#include "preview/preview.h"
#include "vol/device.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

bool Make(const std::string& path, const std::string& cmd) {
  if (fs::exists(path)) return true;
  std::printf("making %s (once)...\n", path.c_str());
  std::fflush(stdout);
  fixtures::RunResult r = fixtures::Run(cmd + path);  // cmd ends with a space or a format prefix
  if (r.code != 0) std::fprintf(stderr, "%s\n%s\n", cmd.c_str(), r.out.c_str());
  return r.code == 0;
}

// CPU seconds of this thread: on a busy machine the wall clock also counts
// the time other processes held the cores.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Stats {
  double median, best, cpuMedian;
};

template <class Fn>
Stats Time(int runs, Fn&& fn) {
  std::vector<double> t, cpu;
  for (int i = 0; i < runs; i++) {
    auto start = Clock::now();
    double c0 = CpuSeconds();
    fn();
    cpu.push_back(CpuSeconds() - c0);
    t.push_back(Seconds(start));
  }
  std::sort(t.begin(), t.end());
  std::sort(cpu.begin(), cpu.end());
  return {t[t.size() / 2], t.front(), cpu[cpu.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "preview-bench";
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  fs::create_directories(dir);
  std::string jpg = dir + "/photo24mp.jpg", png = dir + "/noise50mb.png";
  if (!Make(jpg, "convert -size 1500x1000 -seed 3 plasma:fractal -resize 6000x4000! -quality 92 ") ||
      !Make(png, "convert -size 5000x3400 -seed 5 xc: +noise Random -depth 8 PNG24:"))
    return 1;

  // The image: 1 MiB of zeros, then each picture at a 4 KiB boundary.
  struct Entry {
    std::string name, ext;
    found::File file;
  };
  std::vector<Entry> entries;
  std::vector<uint8_t> image(1 << 20, 0);
  for (auto [path, ext] : {std::pair{jpg, std::string("jpg")}, std::pair{png, std::string("png")}}) {
    std::vector<uint8_t> b = fixtures::ReadFile(path);
    image.resize((image.size() + 4095) / 4096 * 4096, 0);
    found::File f;
    f.Name = fs::path(path).filename();
    f.Size = int64_t(b.size());
    f.Extents = {{int64_t(image.size()), f.Size}};
    f.Finish();
    entries.push_back({f.Name.str(), ext, f});
    image.insert(image.end(), b.begin(), b.end());
  }
  std::string imgPath = dir + "/pictures.img";
  fixtures::WriteFile(imgPath, image);
  auto dev = vol::FileDevice::Open(imgPath);
  if (!dev) {
    std::fprintf(stderr, "%s\n", dev.error().text().c_str());
    return 1;
  }

  std::printf("%-18s %10s %10s %12s %10s %10s  %s\n", "file", "bytes", "read (s)", "median (s)",
              "best (s)", "cpu (s)", "result");
  for (const Entry& e : entries) {
    std::vector<uint8_t> buf(size_t(e.file.Size));
    auto readOnly = [&] { (void)(*dev)->ReadAt(buf, e.file.Extents[0].Off); };
    readOnly();  // into the page cache
    Stats read = Time(runs, readOnly);
    preview::Preview last;
    Stats whole = Time(runs, [&] {
      auto r = found::Content(dev->get(), e.file);
      last = preview::Make(**r, e.file.Size, e.file.Ext.str());
    });
    std::string facts;
    for (const auto& f : last.Facts) facts += f.first + " " + f.second + "; ";
    std::printf("%-18s %10lld %10.4f %12.4f %10.4f %10.4f  %s %s, %zu-byte thumbnail, %s\n",
                e.name.c_str(), (long long)e.file.Size, read.median, whole.median, whole.best,
                whole.cpuMedian, last.Type.c_str(),
                last.Status.c_str(), last.Image.size(), facts.c_str());
  }
  return 0;
}
