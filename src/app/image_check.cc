/*
 * Decides whether a file can be opened as a drive copy: a known structure passes; otherwise size,
 * sector alignment and the first sector's content decide.
 */
#include "app/image_check.h"

#include <algorithm>
#include <vector>

#include "app/app.h"
#include "scan/partitions.h"
#include "vol/device.h"

namespace app {

namespace {

constexpr int64_t kSmallest = 64 << 10;

// Printable text (ASCII or UTF-8 with tabs and line ends) and no NUL byte.
bool isText(const std::vector<uint8_t>& b) {
  for (uint8_t c : b)
    if (c == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0x0C)) return false;
  return !b.empty();
}

}  // namespace

base::Status CheckImageFile(const std::string& path) {
  base::Result<std::shared_ptr<vol::FileDevice>> opened = vol::FileDevice::Open(path);
  if (!opened) return base::Error::Wrap("the image could not be opened", opened.error());
  vol::FileDevice& dev = **opened;
  const int64_t size = dev.Size();
  bool known = size > 0 && !scan::tableStarts(dev).empty();
  // The file start and two usual partition starts are tried, each only if a whole sector fits.
  for (int64_t off : {int64_t(0), int64_t(32256), int64_t(1) << 20})
    if (!known && off + 512 <= size) known = scan::fsAt(dev, off).kind != vol::FsKind::None;
  std::vector<uint8_t> first(size_t(std::min<int64_t>(size, 512)));
  bool text = false;
  if (!known && !first.empty()) {
    base::ReadResult r = dev.ReadAt(first, 0);
    // A short read leaves text false, so the file is not refused as text.
    text = r.n == first.size() && isText(first);
  }
  (void)dev.Close();
  // A 1 MiB file of zeros passes (NUL bytes are not text); a 100-byte one is refused.
  if (known || (size >= kSmallest && size % 512 == 0 && !text)) return {};
  return viewError("not-image", "This file is not a copy of a drive",
                   "It holds no file system and no partition table. Choose an image file of a "
                   "drive or a card, such as one File Recovery made.");
}

}  // namespace app
