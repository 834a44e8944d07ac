// Opens and scans arbitrary bytes as an NTFS and as a FAT or exFAT volume on
// a device whose chosen sectors fail, as a dying drive's do: the readers'
// re-reads, FAT copies, backup boot sectors and $MFTMirr under any damage.
// The first 8 bytes of the input are a seed that picks the failing sectors;
// the rest is the FAT volume as it is, and for NTFS it is laid over the
// start of a small hand-made volume (boot sector, then its MFT from 8 KiB).
//
// VM_DAMAGED_WRITE_SEED=<file> writes a seed: no failing sectors and the
// hand-made volume's first 16 KiB.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "fatfs/volume.h"
#include "ntfs/synth.h"
#include "ntfs/volume.h"
#include "vol/device.h"

namespace {

class FailingDevice : public vol::Device {
 public:
  FailingDevice(std::vector<uint8_t> data, uint64_t seed) : data_(std::move(data)), seed_(seed) {}
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    std::fill(buf.begin(), buf.end(), 0);
    if (off < 0 || off >= Size()) return {0, base::Eof()};
    size_t n = std::min(buf.size(), size_t(Size() - off));
    for (size_t at = 0; at < n;) {
      int64_t sector = (off + int64_t(at)) / 512;
      if (bad(sector)) return {at, base::Error("read error: input/output error")};
      size_t k = std::min(n - at, size_t((sector + 1) * 512 - (off + int64_t(at))));
      std::memcpy(buf.data() + at, data_.data() + off + int64_t(at), k);
      at += k;
    }
    return {n, n < buf.size() ? base::Eof() : base::Error()};
  }
  base::Error Close() override { return {}; }
  int SectorSize() const override { return 512; }
  int64_t Size() const override { return int64_t(data_.size()); }

 private:
  // About one sector in eight fails, chosen by the seed.
  bool bad(int64_t sector) const {
    uint64_t h = (uint64_t(sector) + 1) * 0x9E3779B97F4A7C15ull ^ seed_;
    h ^= h >> 29;
    return seed_ != 0 && (h & 7) == 0;
  }
  std::vector<uint8_t> data_;
  uint64_t seed_;
};

const std::vector<uint8_t>& Template() {
  static const std::vector<uint8_t> img = [] {
    ntfs_test::Image im;
    im.Write(1000, std::vector<uint8_t>(4096, 'd'));
    im.Set(24, ntfs_test::Rec(ntfs_test::kInUse | ntfs_test::kDir).Name(5, 5, "Docs"));
    im.Set(26, ntfs_test::Rec(0, 2).Name(24, 1, "a.bin").Data({{0, 1000, 8}}, 4096));
    return im.Build();
  }();
  return img;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* path = std::getenv("VM_DAMAGED_WRITE_SEED")) {
    std::ofstream out(path, std::ios::binary);
    out.write("\0\0\0\0\0\0\0\0", 8);
    out.write(reinterpret_cast<const char*>(Template().data()), 16384);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t seed;
  std::memcpy(&seed, data, 8);
  auto add = [](found::File&&) {};
  std::vector<uint8_t> ntfsImg = Template();
  std::copy_n(data + 8, std::min(size - 8, ntfsImg.size()), ntfsImg.begin());
  auto ntfsDev = std::make_shared<FailingDevice>(std::move(ntfsImg), seed);
  if (auto v = ntfs::Volume::Open(ntfsDev, ntfsDev->Size())) {
    (void)(*v)->Scan({}, nullptr, add);
    (void)(*v)->Troubles();
  }
  auto dev = std::make_shared<FailingDevice>(std::vector<uint8_t>(data + 8, data + size), seed);
  if (auto v = fatfs::Volume::Open(dev, dev->Size())) {
    (void)(*v)->Scan({}, nullptr, add);
    (void)(*v)->Troubles();
  }
  return 0;
}
