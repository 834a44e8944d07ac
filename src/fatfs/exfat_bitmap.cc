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

#include "fatfs/volume.h"

namespace fatfs {

namespace {

constexpr int64_t kMaxBitmapBytes = int64_t(1) << 30;

}  // namespace

base::Status Volume::exfatBitmap() {
  std::vector<uint8_t> root = readClusters(chain(geo_.rootCluster, dirClusters()));
  for (size_t pos = 0; pos + 32 <= root.size(); pos += 32) {
    base::ByteSpan e(root.data() + pos, 32);
    if (e[0] == 0) break;
    if (e[0] != 0x81 || (e[1] & 0x01)) continue;

    int64_t first = base::U32le(e, 20);
    uint64_t length = base::U64le(e, 24);
    if (length < uint64_t((geo_.clusters + 7) / 8) || length > uint64_t(kMaxBitmapBytes))
      return base::Error("the exFAT allocation bitmap has an unexpected size");
    int64_t len = int64_t(length);

    std::vector<int64_t> ch = chain(first, (len + ClusterSize - 1) / ClusterSize);
    std::vector<uint8_t> bits;
    if (int64_t(ch.size()) * ClusterSize >= len) {
      // Bytes past the end of the device are left out: those clusters count
      // as used.
      bits = readClusters(ch);
      bits.resize(std::min(bits.size(), size_t(len)));
    } else {
      // The chain is not recorded (the bitmap is one run): read it in one piece.
      int64_t off = clusterOff(first);
      if (off < 0 || off > dev_->Size() || len > dev_->Size() - off) return base::UnexpectedEof();
      bits.resize(size_t(len));
      if (base::Error err = vol::ReadFull(*dev_, bits, off)) return err;
    }
    Bitmap = vol::Bitmap{};
    Bitmap.Bits = std::move(bits);
    Bitmap.First = 2;
    Bitmap.Clusters = deviceClusters();
    Bitmap.ClusterSize = ClusterSize;
    Bitmap.Base = geo_.dataStart;
    return {};
  }
  return base::Error("the exFAT allocation bitmap was not found");
}

}  // namespace fatfs
