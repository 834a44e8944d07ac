// exFAT's own allocation bitmap, named by an entry of the root folder.
//
// Allocation bitmap entry, type 0x81 (32 bytes):
//   off  width  field
//     1    1    flags: 0x01 marks the second bitmap of a two-FAT volume
//    20    4    first cluster
//    24    8    length in bytes
// Bit c - 2 (byte (c-2)/8, least significant bit first) is set when cluster
// c is in use.
#include <algorithm>

#include "base/format.h"
#include "fatfs/volume.h"

namespace fatfs {

namespace {

constexpr int64_t kMaxBitmapBytes = int64_t(1) << 30;

}  // namespace

void Volume::exfatBitmap() {
  int64_t n = deviceClusters();
  Bitmap = emptyBitmap();
  unknownNote_ = "Whether its space was reused is unknown: part of the allocation bitmap could not be read.";

  std::vector<uint8_t> root = readClusters(chain(geo_.rootCluster, dirClusters()));
  for (size_t pos = 0; pos + 32 <= root.size(); pos += 32) {
    base::ByteSpan e(root.data() + pos, 32);
    if (e[0] == 0) break;
    if (e[0] != 0x81 || (e[1] & 0x01)) continue;

    int64_t first = base::U32le(e, 20);
    uint64_t length = base::U64le(e, 24);
    if (length < uint64_t((geo_.clusters + 7) / 8) || length > uint64_t(kMaxBitmapBytes)) break;
    int64_t need = int64_t(Bitmap.Bits.size());
    int64_t count = (need + ClusterSize - 1) / ClusterSize;

    // The chain when the FAT records it, else one run (NoFatChain).
    std::vector<int64_t> list = chain(first, count);
    if (int64_t(list.size()) < count) {
      list.clear();
      for (int64_t c = first; c < first + count && valid(c); c++) list.push_back(c);
    }
    std::vector<bool> bad;
    std::vector<uint8_t> bits = readClusters(list, &bad);
    bad.resize(list.size(), false);
    for (size_t k = bits.size() / size_t(ClusterSize); k < bad.size(); k++) bad[k] = true;  // past the device
    bad.resize(size_t(count), true);  // past the last cluster
    bits.resize(size_t(count * ClusterSize), 0);

    // Unread parts stay free in the map, so a deep scan searches them, and
    // the files on them are rated "unknown".
    int64_t unread = 0, firstUnread = -1;
    for (int64_t k = 0; k < count; k++) {
      int64_t from = k * ClusterSize, to = std::min(need, from + ClusterSize);
      if (!bad[size_t(k)]) {
        std::copy(bits.begin() + from, bits.begin() + to, Bitmap.Bits.begin() + from);
        continue;
      }
      markUnknown(2 + from * 8, (to - from) * 8);
      unread += to - from;
      if (firstUnread < 0) firstUnread = from;
    }
    if (unread > 0)
      troubles_.push_back({base::Sprintf("exFAT: %d of %d byte(s) of the allocation bitmap unreadable (first at "
                                         "bitmap byte %d)",
                                         unread, need, firstUnread),
                           "Part of the allocation bitmap could not be read, so whether the space of some files "
                           "was reused is unknown."});
    return;
  }
  markUnknown(2, n);
  troubles_.push_back({"exFAT: the allocation bitmap was not found or has an impossible size",
                       "The cluster map of this drive could not be read, so whether the space of its files was "
                       "reused is unknown."});
}

}  // namespace fatfs
