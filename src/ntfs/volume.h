// An opened NTFS volume: its geometry, the master file table's location,
// the cluster bitmap, and the scan that lists its deleted (and, when asked,
// live) files for the scan pipeline.
//
//   auto v = ntfs::Volume::Open(dev, dev->Size());   // checks, reads $MFT and $Bitmap
//   if (!v) ...                                       // v.error().text() for the user
//   (*v)->Live = false; (*v)->NoData = false;         // optional, before Scan
//   (*v)->Scan(ctx, progress, add);                   // found::FileSystem
//
// The volume only reads its device. It is used by one task at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "found/filesystem.h"
#include "ntfs/boot.h"
#include "ntfs/runs.h"
#include "ntfs/stream.h"
#include "vol/bitmap.h"
#include "vol/device.h"

namespace ntfs {

class Volume final : public found::FileSystem {
 public:
  // Opens and checks the volume whose boot sector is at offset 0 of dev;
  // size is its byte size (0 or less: unknown). Error texts:
  //   "the boot sector could not be read: <cause>", "not an NTFS volume",
  //   "the NTFS boot sector is damaged",
  //   "the NTFS boot sector gives an unusual record size",
  //   "the NTFS boot sector points outside the volume",
  //   "the master file table could not be read: <cause>",
  //   "the master file table is damaged: <cause>",
  //   "the master file table is too small",
  //   "the cluster bitmap could not be read: <cause>",
  //   "the cluster bitmap is damaged: <cause>",
  //   "the cluster bitmap has an unexpected size".
  // A boot sector that is unreadable or fails these checks is replaced by
  // its backup in the volume's last sector, and a damaged first MFT record
  // by its copy in $MFTMirr; Troubles then says so.
  static base::Result<std::unique_ptr<Volume>> Open(std::shared_ptr<vol::ReaderAt> dev,
                                                    int64_t size);

  int64_t ClusterSize = 0;    // bytes per cluster
  int64_t RecordSize = 0;     // bytes per MFT record
  int64_t TotalClusters = 0;  // clusters of the volume, clamped to the device
  vol::Bitmap Bitmap;         // cluster allocation, first cluster 0
  bool Live = false;          // Scan also lists files whose records are in use
  bool NoData = false;        // Scan keeps no resident file contents

  // Number of MFT records that can be read.
  int64_t Records() const { return mftSize_ / RecordSize; }
  // Whether Bitmap covers the whole volume. An unreadable or damaged
  // $Bitmap does not stop the scan: files whose clusters it cannot tell
  // about get the chance "unknown".
  bool BitmapWhole() const { return bitmapKnown_ >= TotalClusters; }
  // Whether the bitmap tells about every allocated cluster of the extents.
  bool bitmapCovers(const std::vector<found::Extent>& extents) const;

  // The clusters a file's runs may name: those of the volume as its boot
  // sector gives it, also when the device (an image cut short) ends sooner.
  int64_t runLimit() const { return std::max(TotalClusters, claimed_); }
  // How many bytes of the extents lie past the end of the device.
  int64_t pastDevice(const std::vector<found::Extent>& extents) const;

  std::vector<found::Trouble> Troubles() const override { return troubles_; }
  void trouble(std::string log, std::string notice) {
    troubles_.push_back({std::move(log), std::move(notice)});
  }

  // Lists every deleted file (and live ones with Live) in ascending record
  // order, finished, through add, after the whole MFT was read. progress
  // gets (MFT bytes read, MFT size) after each 4 MiB chunk. The only error
  // is the context's cancellation, seen between chunks.
  base::Status Scan(base::Context ctx, const found::ProgressFn& progress,
                    const found::AddFn& add) override;
  // The candidates of the MFT once it was read: no more files than that
  // follow.
  size_t Expected() const override { return expected_; }

  // ---- Lower-level reads, used by the scan and by tests. ----

  // Fills p with the bytes of the stream described by runs, from its byte
  // off. Runs are taken in list order (ascending VCN); a sparse run reads as
  // zeros. A range no run covers ends the read short with "unexpected EOF".
  base::ReadResult readRuns(std::span<const Run> runs, base::MutableByteSpan p, int64_t off);
  // Reads MFT record n and applies the fix-up.
  base::Result<std::vector<uint8_t>> readRecord(int64_t n);
  // The unnamed data stream of record n (fixed-up bytes rec), following its
  // attribute list into extension records. Resident data points into rec.
  base::Result<Stream> streamOf(int64_t n, base::ByteSpan rec);

  const std::vector<Run>& mftRuns() const { return mft_; }
  int64_t mftSize() const { return mftSize_; }

 private:
  Volume(std::shared_ptr<vol::ReaderAt> dev, int64_t size) : dev_(std::move(dev)), size_(size) {}
  static base::Result<std::unique_ptr<Volume>> openWith(std::shared_ptr<vol::ReaderAt> dev, int64_t size,
                                                        base::ByteSpan boot);
  base::Error openMft(const Boot& boot);
  base::Error readFirstRecord(const Boot& boot, std::vector<uint8_t>& rec);
  void openBitmap();
  base::Error readBitmap();

  std::shared_ptr<vol::ReaderAt> dev_;
  int64_t size_ = 0;
  std::vector<Run> mft_;
  int64_t mftSize_ = 0;
  int64_t claimed_ = 0;      // clusters the boot sector claims
  int64_t bitmapKnown_ = 0;  // clusters 0 .. bitmapKnown_-1 are told by Bitmap
  std::vector<found::Trouble> troubles_;
  size_t expected_ = 0;  // set by Scan between its two passes
};

}  // namespace ntfs
