// Opens and scans arbitrary bytes as a FAT12/16/32 or exFAT volume, with and
// without live files, and reads the start of every file found.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fatfs/volume.h"
#include "found/content.h"
#include "vol/device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  (void)fatfs::ProbeSector(bytes);
  auto dev = std::make_shared<vol::MemDevice>(std::move(bytes));
  (void)fatfs::Probe(std::vector<uint8_t>(512), dev.get(), dev->Size());  // the backups, as for a wiped sector
  auto v = fatfs::Volume::Open(dev, dev->Size());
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
