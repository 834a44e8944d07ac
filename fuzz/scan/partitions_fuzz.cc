// Partition tables and boot sectors from outside bytes: the table walk (MBR,
// EBR chains, both GPT copies) and the lost-partition search must end
// quietly on anything.
//
// The input describes a disk: its first 4 bytes give the size (in 512-byte
// sectors, at most 256 MiB) and the sector size; the rest is repeated over
// the first 16 KiB of every MiB, the first sector of every 63-sector track
// and the last 64 KiB of the disk, where the tables and boot sectors live.
// Everything else reads as zeros.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scan/partitions.h"
#include "scan/probes.h"

namespace {

class FuzzDisk : public vol::Device {
 public:
  FuzzDisk(const uint8_t* data, size_t n) : d_(data + 4, data + n) {
    uint32_t sectors = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2] & 0x7F) << 16;
    size_ = std::max<int64_t>(1, int64_t(sectors) % (256 * 2048)) * 512;
    sector_ = (data[3] & 1) ? 4096 : 512;
  }
  base::ReadResult ReadAt(base::MutableByteSpan buf, int64_t off) override {
    std::fill(buf.begin(), buf.end(), 0);
    if (off < 0 || off >= size_) return {0, base::Eof()};
    size_t n = size_t(std::min<int64_t>(int64_t(buf.size()), size_ - off));
    for (size_t i = 0; i < n && !d_.empty(); i++) {
      int64_t p = off + int64_t(i);
      if (p % (1 << 20) < 16384 || p % 32256 < 512 || p >= size_ - 65536) buf[i] = d_[size_t(p) % d_.size()];
    }
    return {n, n < buf.size() ? base::Eof() : base::Error()};
  }
  base::Error Close() override { return {}; }
  int SectorSize() const override { return sector_; }
  int64_t Size() const override { return size_; }

 private:
  std::vector<uint8_t> d_;
  int64_t size_;
  int sector_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  (void)scan::probeBoot(base::ByteSpan(data + 4, size - 4));
  FuzzDisk disk(data, size);
  std::vector<scan::Part> parts = scan::findParts(disk, nullptr, nullptr);
  int64_t last = -1;
  for (const scan::Part& p : parts) {
    // Sorted, inside the disk, never overlapping.
    if (p.start < last || p.size <= 0 || p.start + p.size > disk.Size()) __builtin_trap();
    last = p.start + p.size;
    (void)scan::partName(0, p);
  }
  return 0;
}
