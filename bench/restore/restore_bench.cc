// Speed of a recovery job: 1 GiB of files (64 files of 16 MiB, each in two
// pieces far apart, like a fragmented file) read from an image file held in
// the page cache and written into a folder, against `cp` of the same bytes
// (the same 64 files laid out as plain files) into a folder of the same file
// system, in the same run. Best of three rounds each; the written folders
// are removed and flushed between rounds. The target is a ratio of 0.8 or
// more.
//
//   bench_restore [work folder] [GiB]
// The work folder (default restore-bench in the current folder) keeps the
// image and the plain files between runs.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "restore/job.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kFileSize = 16 << 20;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// User and system CPU seconds of this thread or of the waited-for children.
double Cpu(int who) {
  rusage r{};
  getrusage(who, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = 1e9, cpu = 1e9;
  void Best(double w, double c) {
    wall = std::min(wall, w);
    cpu = std::min(cpu, c);
  }
};

void Fill(std::vector<uint64_t>& buf, uint64_t& x) {
  for (uint64_t& w : buf) {  // xorshift64*
    x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
    w = x * 0x2545F4914F6CDD1Dull;
  }
}

// The image holds the first halves of all files, then all second halves.
int64_t HalfAt(int file, int half, int files) {
  return (int64_t(half) * files + file) * (kFileSize / 2);
}

bool MakeInputs(const std::string& dir, int files) {
  std::printf("making %s (%d files of %lld bytes, and an image of them)...\n", dir.c_str(), files,
              static_cast<long long>(kFileSize));
  std::fflush(stdout);
  fs::create_directories(dir + "/plain");
  std::ofstream img(dir + "/image.img", std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> half(kFileSize / 2 / 8);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  std::vector<std::vector<uint64_t>> seconds;
  for (int f = 0; f < files; f++) {
    std::ofstream plain(dir + "/plain/f" + std::to_string(f) + ".bin", std::ios::binary | std::ios::trunc);
    for (int h = 0; h < 2; h++) {
      Fill(half, x);
      plain.write(reinterpret_cast<const char*>(half.data()), kFileSize / 2);
      img.seekp(HalfAt(f, h, files));
      img.write(reinterpret_cast<const char*>(half.data()), kFileSize / 2);
    }
    if (!plain) return false;
  }
  return bool(img);
}

void Drop(const std::string& dir) {
  fs::remove_all(dir);
  sync();
}

void TimeCp(const std::string& from, const std::string& to, Timing& best) {
  double c = Cpu(RUSAGE_CHILDREN);
  auto t = Clock::now();
  std::string cmd = "cp -r '" + from + "' '" + to + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
  best.Best(Seconds(t), Cpu(RUSAGE_CHILDREN) - c);
}

void TimeJob(std::shared_ptr<vol::ReaderAt> dev, int files, const std::string& to, Timing& best) {
  restore::Job job;
  job.Dev = std::move(dev);
  job.Target = to;
  for (int f = 0; f < files; f++) {
    auto file = std::make_shared<found::File>();
    file->Name = "f" + std::to_string(f) + ".bin";
    file->Size = kFileSize;
    file->Chance = found::Chance::Good;
    file->Extents = {{HalfAt(f, 0, files), kFileSize / 2}, {HalfAt(f, 1, files), kFileSize / 2}};
    job.Files.push_back(file);
  }
  double c = Cpu(RUSAGE_THREAD);
  auto t = Clock::now();
  restore::RunOutcome out = job.Run({});
  best.Best(Seconds(t), Cpu(RUSAGE_THREAD) - c);
  if (out.err || !out.result || out.result->Recovered != files) std::fprintf(stderr, "the job failed\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = fs::absolute(argc > 1 ? argv[1] : "restore-bench");
  int files = int((argc > 2 ? std::stoll(argv[2]) : 1) * (int64_t(1) << 30) / kFileSize);
  if (!fs::exists(dir + "/image.img") && !MakeInputs(dir, files)) return 1;
  auto opened = vol::FileDevice::Open(dir + "/image.img");
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().text().c_str());
    return 1;
  }
  std::shared_ptr<vol::ReaderAt> dev = *opened;
  const double gib = double(files) * kFileSize / double(1 << 30);

  // Warm both sources into the page cache.
  Timing warm;
  Drop(dir + "/out");
  TimeCp(dir + "/plain", dir + "/out", warm);
  Drop(dir + "/out");
  TimeJob(dev, files, dir + "/out", warm);
  Drop(dir + "/out");

  Timing cp, job;
  for (int round = 0; round < 5; round++) {
    TimeCp(dir + "/plain", dir + "/out", cp);
    Drop(dir + "/out");
    TimeJob(dev, files, dir + "/out", job);
    Drop(dir + "/out");
  }
  std::printf("files            %d of %lld MiB, %.2f GiB\n", files, static_cast<long long>(kFileSize >> 20), gib);
  std::printf("cp               %.2f GiB/s wall, %.2f GiB per CPU second\n", gib / cp.wall, gib / cp.cpu);
  std::printf("recovery job     %.2f GiB/s wall, %.2f GiB per CPU second\n", gib / job.wall, gib / job.cpu);
  std::printf("ratio            %.2f wall, %.2f CPU (target 0.80)\n", cp.wall / job.wall, cp.cpu / job.cpu);
  return 0;
}
