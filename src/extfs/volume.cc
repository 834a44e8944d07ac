/*
 * Opens an ext volume and serves the current view of its blocks and inodes to the scan. Open reads
 * the superblock, bounds the group count and loads the group descriptors. It then loads the
 * journal and only after that builds the used-block bitmap: block() prefers a journal copy not yet
 * written back, and buildBitmap reads bitmaps through block(). Problems along the way go into
 * troubles_ instead of failing the open. Inode numbers become table positions and bitmap bits
 * through the loaded group descriptors.
 */
#include "extfs/volume.h"

#include <algorithm>

#include "base/format.h"

namespace extfs {

const char kNoticeJournalGone[] =
    "The journal of this drive no longer holds these files: only the deep scan can find them.";
const char kNoticeNoJournal[] =
    "This drive has no journal (it was made or mounted without one), so deleted files leave no older copies "
    "behind: only the deep scan can find them.";

namespace {

// At most this many groups (16 million: 2 PiB with 4 KiB blocks).
constexpr uint64_t kMaxGroups = uint64_t(1) << 24;

// The uninit flags of group descriptors are honoured only when one of these checksum features is
// on; otherwise the group's bitmaps are read as written.
bool groupChecksums(const Super& sb) { return sb.roCompat & (kRoCompatGdtCsum | kRoCompatMetadataCsum); }

}  // namespace

base::Result<std::unique_ptr<Volume>> Volume::Open(vol::DevicePtr dev, int64_t size) {
  TRY_ASSIGN(SuperAt at, ReadSuper(*dev));
  const Super& sb = at.sb;
  // The descriptor table alone needs groups times descSize bytes, so a group count whose table
  // cannot fit within size is taken as damage; a negative size counts as 0.
  if (sb.groups() > kMaxGroups || sb.groups() * sb.descSize > uint64_t(std::max<int64_t>(size, 0)))
    return base::Error(base::Sprintf("%d block groups do not fit the volume", sb.groups()), base::ErrKind::Damaged);
  std::unique_ptr<Volume> v(new Volume(std::move(dev), sb));
  v->size_ = size;
  v->ClusterSize = sb.blockSize;
  if (at.from != kSuperOffset)
    v->troubles_.push_back({base::Sprintf("superblock: the primary is damaged, the backup at %d is used", at.from),
                            "The file system's main superblock is damaged; its backup copy was used."});
  else if (sb.csumBad)
    v->troubles_.push_back({"superblock: checksum mismatch", ""});
  v->groups_ = ReadGroups(*v->dev_, sb);
  size_t bad = size_t(std::count_if(v->groups_.begin(), v->groups_.end(), [](const Group& g) { return g.csumBad; }));
  if (bad > 0) v->troubles_.push_back({base::Sprintf("group descriptors: %d checksum mismatch(es)", bad), ""});
  // The journal first: blocks it has not yet written back are the volume's
  // current state, the block bitmap included.
  v->loadJournal(base::Context{});
  v->buildBitmap();
  return v;
}

std::vector<uint8_t> Volume::readDevice(uint64_t b) const {
  // The second test keeps the whole block inside size: with size 10240 and 1024-byte blocks,
  // blocks 0 to 9 are read and block 10 returns empty.
  if (b >= sb_.blocks || int64_t(b) > (size_ - int64_t(sb_.blockSize)) / sb_.blockSize) return {};
  std::vector<uint8_t> out(sb_.blockSize);
  if (vol::ReadFull(*dev_, out, int64_t(b) * sb_.blockSize)) return {};
  return out;
}

std::vector<uint8_t> Volume::block(uint64_t b) const {
  if (journal_) {
    if (const auto* list = journal_->copies(b)) {
      // Copies are walked from the last entry back. The first copy that is no longer pending ends
      // the search and the device is read; an unreadable pending copy lets the next one be tried.
      for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (!journal_->pending(*it)) break;
        if (auto bytes = journal_->read(*it); !bytes.empty()) return bytes;
      }
    }
  }
  return readDevice(b);
}

bool Volume::inodeSlot(uint32_t ino, uint64_t& blk, size_t& off) const {
  if (ino == 0 || ino > sb_.inodes) return false;
  // With 8192 inodes per group, 256-byte inodes and 4096-byte blocks, inode 5000 is in group 0 at
  // byte 1279744, so blk is the inode table plus 312 and off is 1792.
  uint64_t g = (ino - 1) / sb_.inodesPerGroup;
  if (g >= groups_.size()) return false;
  uint64_t byte = uint64_t((ino - 1) % sb_.inodesPerGroup) * sb_.inodeSize;
  blk = groups_[g].inodeTable + byte / sb_.blockSize;
  off = byte % sb_.blockSize;
  return true;
}

std::vector<uint8_t> Volume::rawInode(uint32_t ino) const {
  uint64_t blk = 0;
  size_t off = 0;
  if (!inodeSlot(ino, blk, off)) return {};
  std::vector<uint8_t> b = block(blk);
  if (b.empty()) return {};
  // The slice stays inside the block because the inode size is a power of two no larger than the
  // block size, so off is a multiple of it.
  return {b.begin() + long(off), b.begin() + long(off + sb_.inodeSize)};
}

bool Volume::inodeUsed(uint32_t ino) const {
  if (ino == 0 || ino > sb_.inodes) return true;
  uint32_t g = (ino - 1) / sb_.inodesPerGroup;
  if (g >= groups_.size()) return true;
  const Group& gr = groups_[g];
  // A group whose inodes were never initialised counts them all as free, without reading its
  // bitmap.
  if ((gr.flags & kInodeUninit) && groupChecksums(sb_)) return false;
  auto it = inodeBitmaps_.find(g);
  // Each group's bitmap is read once and cached in the mutable map, an empty result included, so
  // an unreadable bitmap keeps answering in use.
  if (it == inodeBitmaps_.end()) it = inodeBitmaps_.emplace(g, block(gr.inodeBitmap)).first;
  const std::vector<uint8_t>& bm = it->second;
  uint32_t i = (ino - 1) % sb_.inodesPerGroup;
  if (bm.empty()) return true;
  return (base::U8(bm, i / 8) >> (i % 8)) & 1;
}

base::Status Volume::runs(const Inode& in, const BlockFetch& fetch, std::vector<Run>& out) const {
  // The map is bounded by the volume's block count and by the file size rounded up to whole
  // blocks: 5000 bytes in 4096-byte blocks allow 2.
  MapLimits lim{sb_.blocks, (in.size + sb_.blockSize - 1) / sb_.blockSize};
  if (in.extents()) return MapExtents(in, lim, fetch, out);
  return MapBlocks(in, sb_.blockSize, lim, fetch, out);
}

BlockFetch Volume::currentFetch() const {
  return [this](uint64_t b, const std::function<bool(base::ByteSpan)>& accept) {
    std::vector<uint8_t> bytes = block(b);
    if (bytes.empty() || !accept(bytes)) return std::vector<uint8_t>{};
    return bytes;
  };
}

void Volume::buildBitmap() {
  const uint64_t bs = sb_.blockSize;
  uint64_t blocks = std::min<uint64_t>(sb_.blocks, uint64_t(std::max<int64_t>(size_, 0)) / bs);
  Bitmap.First = 0;
  Bitmap.Clusters = int64_t(blocks);
  Bitmap.ClusterSize = int64_t(bs);
  Bitmap.Base = 0;
  Bitmap.Bits.assign((blocks + 7) / 8, 0);
  auto mark = [&](uint64_t b) {
    if (b < blocks) Bitmap.Bits[b / 8] |= uint8_t(1 << (b % 8));
  };
  for (uint64_t b = 0; b < sb_.firstDataBlock && b < blocks; b++) mark(b);
  // The descriptor table length in blocks, rounded up: 100 groups of 64 bytes in 4096-byte blocks
  // take 2.
  const uint64_t descBlocks = (groups_.size() * sb_.descSize + bs - 1) / bs;
  for (uint64_t g = 0; g < groups_.size(); g++) {
    const Group& gr = groups_[g];
    uint64_t first = sb_.firstDataBlock + g * sb_.blocksPerGroup;
    if (first >= blocks) break;
    uint64_t count = std::min<uint64_t>(sb_.blocksPerGroup, blocks - first);
    if ((gr.flags & kBlockUninit) && groupChecksums(sb_)) {
      // Never written: free but for the group's backup superblock and tables.
      if (sb_.hasSuper(g))
        for (uint64_t b = 0; b < 1 + descBlocks + sb_.reservedGdt && b < count; b++) mark(first + b);
    } else {
      // A bitmap block number beyond the volume, or one that cannot be read, leaves the whole
      // group marked used.
      std::vector<uint8_t> bm = gr.blockBitmap < sb_.blocks ? block(gr.blockBitmap) : std::vector<uint8_t>{};
      for (uint64_t i = 0; i < count; i++)
        if (bm.empty() || ((base::U8(bm, i / 8) >> (i % 8)) & 1)) mark(first + i);
    }
    mark(gr.blockBitmap);
    mark(gr.inodeBitmap);
    uint64_t tableBlocks = (uint64_t(sb_.inodesPerGroup) * sb_.inodeSize + bs - 1) / bs;
    for (uint64_t b = 0; b < tableBlocks; b++) mark(gr.inodeTable + b);
  }
}

void Volume::loadJournal(const base::Context& ctx) {
  if (!(sb_.compat & kCompatHasJournal)) return;
  if ((sb_.incompat & kIncompatJournalDev) || sb_.journalInode == 0) {
    troubles_.push_back({"journal: kept on another device", ""});
    return;
  }
  uint64_t blk = 0;
  size_t off = 0;
  std::vector<uint8_t> raw;
  if (inodeSlot(sb_.journalInode, blk, off)) {
    // The journal inode and its map are read straight from the device, since no journal copy can
    // apply before the journal itself is loaded.
    std::vector<uint8_t> b = readDevice(blk);
    if (!b.empty()) raw.assign(b.begin() + long(off), b.begin() + long(off + sb_.inodeSize));
  }
  Inode in = ParseInode(raw);
  std::vector<Run> rs;
  auto fetch = [this](uint64_t b, const std::function<bool(base::ByteSpan)>& accept) {
    std::vector<uint8_t> bytes = readDevice(b);
    if (bytes.empty() || !accept(bytes)) return std::vector<uint8_t>{};
    return bytes;
  };
  base::Status st = raw.empty() ? base::Error("its inode could not be read") : runs(in, fetch, rs);
  // A failure here or in Load leaves journal_ empty, so block() then reads only the device; a
  // cancellation is not recorded as a trouble.
  base::Result<Journal> j = st ? Journal::Load(*dev_, rs, sb_.blockSize, ctx) : st.error();
  if (!j) {
    if (!j.error().Is(base::ErrKind::Cancelled))
      troubles_.push_back({"journal: " + j.error().text(), "The journal of this drive could not be read."});
    return;
  }
  journal_.emplace(std::move(*j));
}

}  // namespace extfs
