// The ext2/3/4 reader for the scan pipeline.
//
//   auto v = extfs::Volume::Open(dev, dev->Size());  // superblock, groups, block bitmap
//   v->Live = true;                                  // lost partition: list live files too
//   v->Scan(ctx, progress, add);                     // finished found files
//
// ext3 and ext4 clear a deleted file's block map or extent tree and size in
// its inode (and recent kernels its folder entry too), but the journal keeps
// whole older copies of the inode-table and folder blocks it changed, and the
// data blocks stay until reused. The scan takes each deleted inode's newest
// older copy that still maps its data, and its name and folder from the older
// copies of folder blocks. ext2 keeps the map in the deleted inode itself.
// The reader never writes; one scan at a time per volume.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "extfs/groups.h"
#include "extfs/inode.h"
#include "extfs/journal.h"
#include "extfs/map.h"
#include "extfs/super.h"
#include "found/filesystem.h"
#include "vol/bitmap.h"
#include "vol/device.h"

namespace extfs {

// The notices of the scan, exact.
extern const char kNoticeJournalGone[];
extern const char kNoticeNoJournal[];

class Volume : public found::FileSystem {
 public:
  // Opens the volume at offset 0 of dev: the superblock (or a backup), the
  // group descriptors and the block bitmap. size bounds what is read.
  static base::Result<std::unique_ptr<Volume>> Open(vol::DevicePtr dev, int64_t size);

  vol::FsKind FS() const { return sb_.kind(); }
  const Super& super() const { return sb_; }
  // Lists deleted files (and live ones with Live). progress gets (groups
  // read, groups). Only cancellation ends it with an error.
  base::Status Scan(base::Context ctx, const found::ProgressFn& progress, const found::AddFn& add) override;
  std::vector<found::Trouble> Troubles() const override { return troubles_; }

  int64_t ClusterSize = 0;
  // Block 0 is bit 0; blocks of groups whose bitmap cannot be read count as used.
  vol::Bitmap Bitmap;
  bool Live = false;

  // Building blocks, used by the scan and its tests.

  // The block as the volume holds it now: a copy the journal has not yet
  // written back, else the block on the device; empty when unreadable.
  std::vector<uint8_t> block(uint64_t b) const;
  // The inode's raw bytes as held now, or empty.
  std::vector<uint8_t> rawInode(uint32_t ino) const;
  // The volume block and byte offset of an inode's table slot; false for an
  // inode number out of range.
  bool inodeSlot(uint32_t ino, uint64_t& blk, size_t& off) const;
  // Whether the inode bitmap (as held now) marks the inode in use; inodes of
  // groups whose bitmap cannot be read count as in use.
  bool inodeUsed(uint32_t ino) const;
  // The runs of an inode (with fetch: tree blocks from older copies).
  base::Status runs(const Inode& in, const BlockFetch& fetch, std::vector<Run>& out) const;
  // The current version of a block for BlockFetch.
  BlockFetch currentFetch() const;
  const Journal* journal() const { return journal_ ? &*journal_ : nullptr; }

 private:
  Volume(vol::DevicePtr dev, Super sb) : dev_(std::move(dev)), sb_(sb) {}
  void buildBitmap();
  void loadJournal(const base::Context& ctx);
  std::vector<uint8_t> readDevice(uint64_t b) const;

  vol::DevicePtr dev_;
  Super sb_;
  int64_t size_ = 0;
  std::vector<Group> groups_;
  std::optional<Journal> journal_;
  mutable std::map<uint32_t, std::vector<uint8_t>> inodeBitmaps_;  // by group
  std::vector<found::Trouble> troubles_;
  friend class Scanner;
};

}  // namespace extfs
