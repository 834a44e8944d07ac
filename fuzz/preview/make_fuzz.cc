// Make over any bytes with every extension it knows (and some it does
// not): the first byte picks the extension, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "preview/preview.h"

namespace {

const char* const kExts[] = {
    "jpg", "jpe", "jpeg", "png", "gif", "bmp", "webp", "tif", "tiff", "nef", "arw", "orf", "rw2",
    "raf", "dng", "cr2", "cr3", "psd", "heic", "heif", "avif", "doc", "xls", "ppt", "msg", "vsd",
    "pub", "msi", "docx", "xlsx", "pptx", "odt", "ods", "odp", "epub", "zip", "jar", "apk", "pdf",
    "mp4", "m4v", "m4a", "mov", "3gp", "3g2", "mkv", "webm", "mp3", "wav", "exe", "txt", "",
    "pef", "psb", "sqlite",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* ext = kExts[data[0] % (sizeof kExts / sizeof kExts[0])];
  vol::MemDevice dev(std::vector<uint8_t>(data + 1, data + size));
  preview::Preview p = preview::Make(dev, int64_t(size - 1), ext);
  // Every record has a verdict and a message.
  if (p.Status.empty() || p.Message.empty()) __builtin_trap();
  return 0;
}
