// Resuming a copy from a map of many blocks: a drive with scattered bad or
// untried sectors leaves a map of millions of blocks, and a resumed copy must
// read it and work through it in time that grows with the number of blocks,
// not with its square. Each map alternates one copied sector with one not
// tried yet; the source answers every read at once from memory (a pattern),
// so the figure is the copy engine's own cost: reading the map, copying the
// untried sectors (half the blocks) and saving the final map.
//
//   bench_resume [work folder] [blocks ...]   (default 20000 40000 80000 160000 1000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/copier.h"
#include "imaging/map.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Bytes from a pattern, never stored: any size costs no memory.
class PatternDevice : public vol::Device {
 public:
  explicit PatternDevice(int64_t size) : size_(size) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    size_t n = off >= size_ ? 0 : size_t(std::min<int64_t>(int64_t(buf.size()), size_ - off));
    for (size_t i = 0; i < n; i++) buf[i] = uint8_t(0xA5 ^ ((off + int64_t(i)) >> 9));
    std::fill(buf.begin() + ptrdiff_t(n), buf.end(), 0);
    return {n, n < buf.size() ? base::Eof() : base::Error()};
  }
  base::Error Close() override { return {}; }
  int SectorSize() const override { return 512; }
  int64_t Size() const override { return size_; }

 private:
  int64_t size_;
};

void Round(const std::string& dir, int64_t blocks) {
  const int64_t size = blocks * 512;
  std::string image = dir + "/resume.img";
  std::error_code ec;
  fs::remove(image, ec);
  fs::remove(imaging::MapPathFor(image), ec);
  {
    std::ofstream(image, std::ios::binary).flush();
    fs::resize_file(image, uintmax_t(size));
  }
  imaging::Map m(size);
  for (int64_t b = 0; b < blocks; b += 2) m.Set(b * 512, 512, imaging::kCopied);
  std::ofstream(imaging::MapPathFor(image), std::ios::binary) << imaging::Format(m, {"bench"});

  auto src = std::make_shared<PatternDevice>(size);
  Clock::time_point t0 = Clock::now();
  imaging::Copier c(src, image);
  if (base::Status st = c.Open(); !st) {
    std::printf("open failed: %s\n", st.error().text().c_str());
    std::exit(1);
  }
  double open = Seconds(t0);
  Clock::time_point t1 = Clock::now();
  if (base::Status st = c.Run({}); !st) {
    std::printf("run failed: %s\n", st.error().text().c_str());
    std::exit(1);
  }
  double run = Seconds(t1);
  imaging::Progress p = c.Snapshot();
  std::printf("%9lld blocks  open %7.3f s  copy %7.3f s  total %7.3f s  %6.2f us/block  (%lld bytes copied, %s)\n",
              (long long)blocks, open, run, open + run, (open + run) * 1e6 / double(blocks),
              (long long)(size / 2), p.Phase.c_str());
  std::fflush(stdout);
  fs::remove(image, ec);
  fs::remove(imaging::MapPathFor(image), ec);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : fs::temp_directory_path().string();
  std::vector<int64_t> counts;
  for (int i = 2; i < argc; i++) counts.push_back(std::atoll(argv[i]));
  if (counts.empty()) counts = {20000, 40000, 80000, 160000, 1000000};
  for (int64_t n : counts) Round(dir, n);
  return 0;
}
