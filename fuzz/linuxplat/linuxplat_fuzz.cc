// Feeds what a drive or the kernel answers to their parsers: the sense data
// of an ATA pass-through (first byte 0) or mount table text (otherwise).
#include <cstddef>
#include <cstdint>
#include <string>

#include "linuxplat/drive_queries.h"
#include "linuxplat/mountinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] == 0) {
    (void)linuxplat::SmartStatusFromSense(base::ByteSpan(data + 1, size - 1));
    return 0;
  }
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto mounts = linuxplat::ParseMountinfo(text);
  if (!mounts.empty()) (void)linuxplat::MountOf(mounts, mounts.front().dev, "");
  return 0;
}
