// The FAT12/16/32 and exFAT reader for the scan pipeline.
//
//   vol::FsKind fs = fatfs::ProbeSector(first512).kind;  // FAT12 .. ExFAT, or None
//   auto v = fatfs::Volume::Open(dev, dev->Size());  // reads the boot sector, builds the bitmap
//   v->Live = true;                                  // lost partition: list live files too
//   v->Scan(ctx, progress, add);                     // finished found files
//
// Deleted FAT files have lost their chains, so their data is taken as
// consecutive clusters from the first one and rated by how many of those the
// bitmap now marks as used. exFAT keeps a deleted file's chain, which is
// followed while it is whole. The reader never writes; one scan at a time per
// volume (the FAT cache is not shared between threads).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "fatfs/boot.h"
#include "found/file.h"
#include "found/filesystem.h"
#include "vol/bitmap.h"
#include "vol/device.h"

namespace fatfs {

class Volume : public found::FileSystem {
 public:
  // Opens a FAT12/16/32 or exFAT volume whose boot sector is at offset 0 of
  // dev. size is accepted for symmetry with the NTFS reader and not used.
  // A boot sector that is unreadable or fails the checks is replaced by its
  // backup (FAT32: the sector it names, usually 6; exFAT: the backup boot
  // region at sector 12, when its checksum holds); Troubles then says so.
  // A FAT sector that cannot be read is taken from the next FAT copy.
  static base::Result<std::unique_ptr<Volume>> Open(vol::DevicePtr dev, int64_t size);

  // FAT12, FAT16, FAT32 or ExFAT.
  vol::FsKind FS() const { return geo_.kind; }
  // Lists deleted files (and live ones with Live) as finished found files.
  // progress gets (folders visited, 0) every 16 folders. Only cancellation
  // or an unreadable FAT12/16 root folder ends it with an error.
  base::Status Scan(base::Context ctx, const found::ProgressFn& progress,
                    const found::AddFn& add) override;

  int64_t ClusterSize = 0;
  // First cluster 2, base = byte offset of cluster 2. Clusters that start
  // past the end of the device are left out of the map (they count as used).
  vol::Bitmap Bitmap;
  // Set by the caller after Open: list live files too (source "partition").
  bool Live = false;

  const Geometry& Geo() const { return geo_; }

  // Building blocks shared by the FAT and exFAT walks.

  // 2 <= c < clusters + 2.
  bool valid(int64_t c) const { return c >= 2 && c < geo_.clusters + 2; }
  int64_t clusterOff(int64_t c) const { return geo_.dataStart + (c - 2) * ClusterSize; }
  // How many clusters from 2 on start inside the device (a damaged or cut
  // volume may claim more).
  int64_t deviceClusters() const;
  // The longest folder read, in clusters (2 MiB on FAT, 256 MiB on exFAT).
  int64_t dirClusters() const;
  // The end-of-chain test of the volume's FAT width.
  bool eoc(int64_t x) const;
  // The FAT entry of cluster c, or -1 when c is out of range or its part of
  // the FAT could not be read.
  int64_t fat(int64_t c);
  // Follows the chain from c: at most max clusters, no cluster twice, ending
  // at a free, reserved, bad or end-of-chain entry.
  std::vector<int64_t> chain(int64_t c, int64_t max);
  // The clusters' bytes in list order; unreadable clusters read as zeros
  // (and, with bad, are marked there by their index in list). Trailing
  // clusters that lie wholly past the end of the device are left out, so the
  // result may be shorter than list.size() * ClusterSize.
  std::vector<uint8_t> readClusters(std::span<const int64_t> list, std::vector<bool>* bad = nullptr);
  // n bytes at a volume offset; what cannot be read is zeros.
  std::vector<uint8_t> readSpan(int64_t off, size_t n);
  // Fills buf from a volume offset; what cannot be read is zeros.
  void readInto(int64_t off, base::MutableByteSpan buf);
  // The first volume offset at or after off that may hold bytes other than
  // zeros (holes of a sparse image are skipped); off when unknown.
  int64_t dataFrom(int64_t off) { return dev_->DataFrom(off); }

  // Placing and rating a file's data (Extents, Chance, Note).
  // A deleted FAT file: ceil(Size / ClusterSize) clusters from first.
  bool contiguous(found::File& f, int64_t first) const;
  // Where the deleted files of a scan start: (first cluster, size) pairs,
  // sorted.
  using Claims = std::vector<std::pair<int64_t, int64_t>>;
  // A deleted file whose chain is gone: contiguous, unless that run crosses
  // clusters in use or the first cluster of another deleted file (claims)
  // while its own first cluster is free; then also the reading that skips
  // them and the runs those files claim (as the allocator placed a file
  // around live data), kept when the file's validator accepts it and not the
  // run, or when the format has no validator to tell them apart. Such a file
  // is called good only when its validator accepts the reading kept, and so
  // is one whose first cluster another deleted file of another size shares.
  bool deletedRun(found::File& f, int64_t first, const Claims* claims = nullptr);
  // deletedRun for a file already placed contiguous.
  void settleRun(found::File& f, int64_t first, const Claims* claims);
  // A live file: its chain, which must be exactly as long as its size needs.
  bool liveChain(found::File& f, int64_t first);
  // A deleted exFAT file: its chain while whole, else deletedRun.
  bool followChain(found::File& f, int64_t first);
  // Whether any of the clusters c .. c+n-1 has an unreadable FAT entry.
  bool unknownIn(int64_t c, int64_t n) const;

  std::vector<found::Trouble> Troubles() const override;

 private:
  Volume(vol::DevicePtr dev, Geometry g);
  static base::Result<std::unique_ptr<Volume>> openWith(vol::DevicePtr dev, base::ByteSpan boot);
  // A map of every cluster inside the device, all free.
  vol::Bitmap emptyBitmap() const;
  base::Status fatBitmap();
  // exFAT's allocation bitmap. Parts that cannot be read (or a bitmap that
  // cannot be found) count as free in the map and as unknown for the rating,
  // and Troubles says so.
  void exfatBitmap();
  // Marks the clusters c .. c+n-1 unknown.
  void markUnknown(int64_t c, int64_t n);
  // Rates f "unknown" when any cluster of its extents is.
  void rateIfUnknown(found::File& f) const;
  // A 64 KiB (+4) block of the FAT as read: sectors that no FAT copy could
  // give are marked in bad (empty when there are none).
  struct FatBlock {
    std::vector<uint8_t> bytes;
    std::vector<bool> bad;
  };
  // The cached block, or null when nothing of it lies inside the device.
  const FatBlock* fatBlock(int64_t block);
  // Fills the block's sectors from the first byte the whole read missed,
  // one at a time, each from the first FAT copy that can give it.
  void patchBlock(FatBlock& fb, int64_t start, size_t good);
  // The entry of c, or -1 when its bytes are not there or unreadable.
  int64_t entryIn(const FatBlock* block, int64_t c) const;
  // The FAT troubles, from the sectors taken from a copy or from none.
  void fatTroubles(std::vector<found::Trouble>& out) const;

  vol::DevicePtr dev_;
  Geometry geo_;
  std::unordered_map<int64_t, FatBlock> fatCache_;
  // Clusters whose FAT entry no copy could give, or whose bits of exFAT's
  // bitmap could not be read (bit c - 2), so the map cannot say whether they
  // are in use; empty when there are none. unknownNote_ tells the user why.
  std::vector<uint8_t> unknown_;
  const char* unknownNote_ = "";
  std::set<int64_t> fromCopy_, unreadable_;  // FAT byte offsets of such sectors
  std::vector<found::Trouble> troubles_;     // a backup boot sector used, bitmap parts unread
};

}  // namespace fatfs
