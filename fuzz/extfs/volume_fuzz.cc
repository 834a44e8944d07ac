// Opens and scans arbitrary bytes as an ext2/3/4 volume, with and without
// live files, and reads the start of every file found.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "extfs/super.h"
#include "extfs/volume.h"
#include "found/content.h"
#include "vol/device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  (void)extfs::Probe(bytes, nullptr, 0);
  auto dev = std::make_shared<vol::MemDevice>(std::move(bytes));
  auto v = extfs::Volume::Open(dev, dev->Size());
  if (!v) return 0;
  for (bool live : {false, true}) {
    (*v)->Live = live;
    (void)(*v)->Scan({}, nullptr, [&](found::File&& f) {
      auto r = found::Content(dev.get(), f);
      if (!r) return;
      std::vector<uint8_t> head(512);
      (void)(*r)->ReadAt(head, 0);
    });
  }
  return 0;
}
