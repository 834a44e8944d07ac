// Scans small hand-made FAT12/16/32 and exFAT volumes whose root folder and
// free clusters hold arbitrary bytes: the lost-folder search (folders found
// by their first or a later cluster, exFAT sets cut across clusters) and the
// placing of deleted files against each other's runs.
//
// Input: byte 0 picks the kind, byte 1 how clusters are marked in use, then
// the root folder's entries, then the bytes of the free clusters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "../../tests/fatfs/mini.h"
#include "found/content.h"

namespace {

void Scan(std::vector<uint8_t> img) {
  auto dev = std::make_shared<vol::MemDevice>(std::move(img));
  auto v = fatfs::Volume::Open(dev, dev->Size());
  if (!v) return;
  (void)(*v)->Scan({}, nullptr, [&](found::File&& f) {
    auto r = found::Content(dev.get(), f);
    if (!r) return;
    std::vector<uint8_t> head(64);
    (void)(*r)->ReadAt(head, 0);
  });
}

void Copy(std::vector<uint8_t>& img, int64_t at, int64_t room, const uint8_t*& p, size_t& n) {
  size_t k = std::min(n, size_t(std::max<int64_t>(0, std::min<int64_t>(room, int64_t(img.size()) - at))));
  std::memcpy(img.data() + at, p, k);
  p += k;
  n -= k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  const int kind = data[0] % 4;
  const int stride = data[1] % 8 + 2;
  const uint8_t* p = data + 2;
  size_t n = size - 2;
  if (kind == 3) {
    mini::ExFat x(200);
    for (int64_t c = 4; c < 202; c++)
      if (c % stride == 0) x.Use(c);
    Copy(x.img, x.off(3) + 32, 1024, p, n);
    Copy(x.img, x.off(4), int64_t(x.img.size()), p, n);
    Scan(std::move(x.img));
    return 0;
  }
  static const char* const kKinds[] = {"FAT12", "FAT16", "FAT32"};
  static const int64_t kClusters[] = {300, 4200, 600};
  mini::Fat f(kKinds[kind], kClusters[kind]);
  for (int64_t c = 3; c < kClusters[kind] + 2; c++)
    if (c % stride == 0) f.SetFat(c, f.eoc());
  Copy(f.img, f.root(), 512, p, n);
  Copy(f.img, f.off(3), int64_t(f.img.size()), p, n);
  Scan(std::move(f.img));
  return 0;
}
