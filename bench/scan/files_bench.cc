// A scan holding one million found files: the memory they take, the time to
// add them in batches, to take a view of the list, and to copy the view and
// sort it by name as a listing request would.
//
//   bench_scan_files [files]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "scan/scan.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

int64_t RssBytes() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

found::File Typical(int i) {
  found::File f;
  f.Name = "IMG_2023" + std::to_string(100000 + i) + ".jpg";
  f.Dir = "Users\\someone\\Pictures\\Camera\\" + std::to_string(2000 + i % 24);
  f.Size = 1000 + i;
  f.Modified = base::Time::FromUnix(1600000000 + i);
  f.Source = found::Source::Deleted;
  f.Chance = found::Chance::Good;
  f.Extents = {{int64_t(i) * 4096, 4096}};
  f.Finish();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::stoi(argv[1]) : 1000000;
  vol::Drive d;
  d.Kind = "volume";
  scan::Scan s(d, nullptr, {}, nullptr);
  int64_t before = RssBytes();
  auto t = Clock::now();
  const int batch = 10000;
  for (int i = 0; i < n; i += batch) {
    std::vector<found::File> b;
    for (int k = i; k < std::min(n, i + batch); k++) b.push_back(Typical(k));
    s.add(std::move(b));
  }
  double addMs = Ms(t);
  int64_t held = RssBytes() - before;

  t = Clock::now();
  scan::FilesView v = s.Files();
  double viewMs = Ms(t);

  t = Clock::now();
  std::vector<const found::File*> copy;
  copy.reserve(v.list.size());
  for (const found::File& f : v.list) copy.push_back(&f);
  std::stable_sort(copy.begin(), copy.end(), [](const found::File* a, const found::File* b) { return a->Name > b->Name; });
  double sortMs = Ms(t);

  std::printf("files            %d (sizeof File %zu bytes)\n", n, sizeof(found::File));
  std::printf("memory held      %.1f MiB (%.0f bytes per file)\n", double(held) / (1 << 20), double(held) / n);
  std::printf("add in batches   %.0f ms\n", addMs);
  std::printf("take a view      %.3f ms\n", viewMs);
  std::printf("copy + sort name %.0f ms\n", sortMs);
  return 0;
}
