// Speed of the FAT32 and exFAT scans on volumes with 50,000 files, half of
// them deleted, made by mkfs.vfat + mtools and mkfs.exfat + exfat-fuse
// (built once and kept). Reports files per second of the whole scan (Open
// included) and the ratio to The Sleuth Kit's `fls -r -d -p` on the same
// image in the same run. Times are CPU seconds, best of several runs. The
// same on 4 GiB volumes with 200 files, where the search for lost folders
// must pass over the never-written space quickly.
//
//   bench_fatfs_scan [folder for the images] [files]
// Defaults: the current folder and 50000 files.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "fatfs/volume.h"
#include "fixtures/fat_image.h"

namespace {

double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A local tree of files: folders of 1000, named keep_N.dat and gone_N.dat
// in turn so that deleted entries sit between live ones.
bool MakeTree(const std::string& root, int files) {
  std::vector<uint8_t> small(100, 's'), large(3000, 'l');
  for (int i = 0; i < files; i++) {
    std::string dir = root + "/folder" + std::to_string(i / 1000);
    if (i % 1000 == 0) std::filesystem::create_directories(dir);
    std::string name = (i % 2 ? "keep_" : "gone_") + std::to_string(i) + ".dat";
    fixtures::WriteFile(dir + "/" + name, i % 10 == 0 ? large : small);
  }
  return true;
}

bool Check(const fixtures::RunResult& r, const std::string& what) {
  if (r.code == 0) return true;
  std::fprintf(stderr, "%s failed: %s\n", what.c_str(), r.out.c_str());
  return false;
}

bool MakeImage(const std::string& kind, const std::string& dest, int files, int64_t bytes) {
  std::printf("making %s with %d files (once)...\n", dest.c_str(), files);
  std::fflush(stdout);
  fixtures::TempDir tree;
  MakeTree(tree.path().string(), files);
  int folders = (files + 999) / 1000;
  fixtures::FatImage img(kind, bytes, kind == "exFAT" ? 4096 : 2048);
  if (!img.ok()) return Check({1, img.Error()}, "mkfs");
  if (kind == "exFAT") {
    std::string mnt = img.MountPoint();
    if (mnt.empty()) return Check({1, img.Error()}, "mount");
    if (!Check(fixtures::Run("cp -r " + fixtures::ShellQuote(tree.path().string()) + "/. " +
                             fixtures::ShellQuote(mnt)),
               "cp"))
      return false;
    for (int d = 0; d < folders; d++)
      if (!Check(fixtures::Run("rm " + fixtures::ShellQuote(mnt + "/folder" + std::to_string(d)) +
                               "/gone_*"),
                 "rm"))
        return false;
    img.Close();
  } else {
    std::string mt = "MTOOLS_SKIP_CHECK=1 ";
    std::string in = " -i " + fixtures::ShellQuote(img.Path()) + " ";
    for (int d = 0; d < folders; d++) {
      std::string folder = "folder" + std::to_string(d);
      if (!Check(fixtures::Run(mt + "mcopy -s" + in +
                               fixtures::ShellQuote(tree / folder) + " ::/"),
                 "mcopy") ||
          !Check(fixtures::Run(mt + "mdel" + in + "'::/" + folder + "/gone_*'"), "mdel"))
        return false;
    }
  }
  return Check(fixtures::Run("cp --sparse=always " + fixtures::ShellQuote(img.Path()) + " " +
                             fixtures::ShellQuote(dest)),
               "cp");
}

// CPU seconds of a command (its children's time), output discarded.
double TimeCommand(const std::string& cmd) {
  struct rusage before {}, after {};
  getrusage(RUSAGE_CHILDREN, &before);
  if (fixtures::Run(cmd + " > /dev/null").code != 0) return -1;
  getrusage(RUSAGE_CHILDREN, &after);
  auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return secs(after.ru_utime) + secs(after.ru_stime) - secs(before.ru_utime) - secs(before.ru_stime);
}

void Bench(const std::string& kind, const std::string& path, int files, int64_t bytes) {
  if (!std::filesystem::exists(path) && !MakeImage(kind, path, files, bytes)) return;
  int64_t listed = 0;
  double best = 1e9;
  for (int run = 0; run < 5; run++) {
    double t0 = CpuNow();
    auto dev = vol::FileDevice::Open(path);
    if (!dev) return;
    auto v = fatfs::Volume::Open(*dev, (*dev)->Size());
    if (!v) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), v.error().text().c_str());
      return;
    }
    listed = 0;
    base::Status st = (*v)->Scan({}, nullptr, [&](found::File&&) { listed++; });
    best = std::min(best, CpuNow() - t0);
    if (!st) std::fprintf(stderr, "scan: %s\n", st.error().text().c_str());
  }
  double fls = 1e9;
  for (int run = 0; run < 3; run++) {
    double t = TimeCommand("fls -r -d -p " + fixtures::ShellQuote(path));
    if (t >= 0) fls = std::min(fls, t);
  }
  std::printf("%-6s deleted files listed: %lld\n", kind.c_str(), (long long)listed);
  std::printf("%-6s scan: %.4f s CPU, %.0f files/s\n", kind.c_str(), best, double(listed) / best);
  if (fls < 1e9)
    std::printf("%-6s fls -r -d -p: %.4f s CPU, ratio %.1fx (target: at least 10x)\n", kind.c_str(),
                fls, fls / best);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  int files = argc > 2 ? std::atoi(argv[2]) : 50000;
  const int64_t MiB = int64_t(1) << 20;
  Bench("FAT32", dir + "/fat32-bench-" + std::to_string(files) + ".img", files, 256 * MiB);
  Bench("exFAT", dir + "/exfat-bench-" + std::to_string(files) + ".img", files, 256 * MiB);
  // A large volume with few files, nearly all of it never written: the
  // search for lost folders must not make its scan long.
  std::printf("4 GiB volumes with 200 files:\n");
  Bench("FAT32", dir + "/fat32-large-200.img", 200, 4096 * MiB);
  Bench("exFAT", dir + "/exfat-large-200.img", 200, 4096 * MiB);
  return 0;
}
