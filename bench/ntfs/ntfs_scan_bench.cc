// Speed of the NTFS file scan on a volume with 200,000 files, half of them
// deleted, made by mkntfs and ntfs-3g (built once and kept, as it takes a
// couple of minutes). Reports MFT records per second for the whole scan
// (Open included), the ratio to a plain read of the same MFT bytes, the
// ratio to The Sleuth Kit's `fls -r -d -p` and to `ntfsundelete -s` on the
// same image in the same run, and the peak memory per listed file.
//
//   bench_ntfs_scan [image path] [files]
// The image is made at the path when it does not exist (default
// ntfs-bench.img in the current folder, 200000 files).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "fixtures/ntfs_image.h"
#include "ntfs/volume.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

bool MakeImage(const std::string& dest, int files) {
  std::printf("making %s with %d files (once)...\n", dest.c_str(), files);
  fflush(stdout);
  const int perDir = 1000;
  fixtures::NtfsImage img(int64_t(2) << 30);
  if (!img.Mount()) {
    std::fprintf(stderr, "%s\n", img.error().c_str());
    return false;
  }
  std::vector<uint8_t> small(100, 's'), large(6000, 'l');
  bool ok = true;
  for (int i = 0; ok && i < files; i++) {
    std::string dir = "folder" + std::to_string(i / perDir);
    if (i % perDir == 0) ok = img.Mkdir(dir);
    ok = ok && img.Write(dir + "/file" + std::to_string(i) + ".dat", i % 10 == 0 ? large : small);
  }
  for (int i = 0; ok && i < files; i += 2)
    ok = img.Remove("folder" + std::to_string(i / perDir) + "/file" + std::to_string(i) + ".dat");
  ok = img.Unmount() && ok;
  if (!ok) {
    std::fprintf(stderr, "%s\n", img.error().c_str());
    return false;
  }
  return fixtures::Run("cp --sparse=always " + img.path() + " " + dest).code == 0;
}

// Resident memory now and its peak since the last reset, in bytes.
int64_t StatusBytes(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::strlen(key))) * 1024;
  return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double TimeCommand(const std::string& cmd) {
  auto t0 = Clock::now();
  int rc = std::system((cmd + " > /dev/null 2>&1").c_str());
  double s = Seconds(t0);
  return rc == 0 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "ntfs-bench.img";
  int files = argc > 2 ? std::atoi(argv[2]) : 200000;
  if (!std::filesystem::exists(path) && !MakeImage(path, files)) return 1;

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

  // The whole scan: Open and Scan, keeping every listed file as the scan engine does.
  double scan = 1e9;
  size_t listed = 0;
  int64_t perFile = 0;
  for (int rep = 0; rep < 3; rep++) {
    std::vector<found::File> out;
    int64_t before = StatusBytes("VmRSS:");
    ResetPeak();
    auto t0 = Clock::now();
    auto vol2 = ntfs::Volume::Open(*dev, (*dev)->Size());
    if (!vol2) return 1;
    (void)(*vol2)->Scan({}, nullptr, [&](found::File&& f) { out.push_back(std::move(f)); });
    scan = std::min(scan, Seconds(t0));
    listed = out.size();
    if (listed) perFile = (StatusBytes("VmHWM:") - before) / int64_t(listed);
  }

  double fls = fixtures::HaveTool("fls") ? TimeCommand("fls -r -d -p " + path) : -1;
  double undel = fixtures::HaveTool("ntfsundelete") ? TimeCommand("ntfsundelete -s " + path) : -1;

  double mib = double(v.mftSize()) / (1 << 20);
  std::printf("MFT: %lld records, %.1f MiB; listed files: %zu\n", (long long)records, mib, listed);
  std::printf("plain read of the MFT bytes: %.3f s (%.0f MiB/s)\n", plain, mib / plain);
  std::printf("whole scan (Open + Scan): %.3f s, %.0f records/s, %.2fx the plain read (target <= 3x)\n",
              scan, double(records) / scan, scan / plain);
  if (fls > 0) std::printf("fls -r -d -p: %.3f s, the scan is %.1fx faster (target >= 10x)\n", fls, fls / scan);
  if (undel > 0)
    std::printf("ntfsundelete -s: %.3f s, the scan is %.1fx faster (target > 1x)\n", undel, undel / scan);
  std::printf("peak memory per listed file: %lld bytes\n", (long long)perFile);
  return 0;
}
