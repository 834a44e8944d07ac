/*
 * Turns an inode's block map into logical-order runs, and runs into byte extents. MapExtents and
 * MapBlocks both feed a Walk. The Walk clips each run to lim.maxLogical and merges it with the
 * previous run when both logical and physical blocks continue. Tree and indirect blocks come
 * through the caller's BlockFetch, and the walk's seen set stops any block from being visited
 * twice. ExtentsOf then lays the runs over the file's size, with holes for gaps and unwritten
 * runs.
 */
#include "extfs/map.h"

#include <algorithm>
#include <set>

#include "base/format.h"

namespace extfs {

namespace {

constexpr uint16_t kExtentMagic = 0xF30A;
// Deepest tree accepted, which also bounds the recursion.
constexpr int kMaxDepth = 5;
constexpr size_t kMaxRuns = size_t(1) << 20;

// State for one walk; out is the caller's vector, so runs added before an error stay in it.
struct Walk {
  const MapLimits& lim;
  const BlockFetch& fetch;
  std::vector<Run>& out;
  std::set<uint64_t> seen;

  // Merge example: {0, 100, 4} then {4, 104, 2} becomes {0, 100, 6}. Unwritten runs are never
  // merged, so each run's flag stays exact.
  void add(Run r) {
    if (r.logical >= lim.maxLogical) return;
    // A run reaching past the file's size is cut at maxLogical.
    r.count = std::min(r.count, lim.maxLogical - r.logical);
    if (!out.empty() && !r.unwritten && !out.back().unwritten && out.back().logical + out.back().count == r.logical &&
        out.back().physical + out.back().count == r.physical) {
      out.back().count += r.count;
      return;
    }
    out.push_back(r);
  }
};

// Fails on a wrong magic, on more entries than the node's own maximum, or on entries that overrun
// the bytes; the inode's 60 bytes fit 4 entries after the 12-byte header.
bool nodeHeader(base::ByteSpan node, uint16_t& entries, uint16_t& depth) {
  if (base::U16le(node, 0) != kExtentMagic) return false;
  entries = base::U16le(node, 2);
  uint16_t max = base::U16le(node, 4);
  depth = base::U16le(node, 6);
  return entries <= max && 12 + size_t(entries) * 12 <= node.size();
}

base::Status walkNode(Walk& w, base::ByteSpan node, int level) {
  uint16_t entries = 0, depth = 0;
  if (!nodeHeader(node, entries, depth)) return base::Error("an extent tree node is damaged", base::ErrKind::Damaged);
  // level is the parent's depth, and a child must be strictly shallower, so the walk always
  // descends; the root passes 0 and skips that test.
  if (depth > kMaxDepth || (level > 0 && int(depth) >= level))
    return base::Error(base::Sprintf("an extent tree depth of %d is not valid", depth), base::ErrKind::Damaged);
  for (size_t i = 0; i < entries; i++) {
    size_t e = 12 + i * 12;
    uint32_t logical = base::U32le(node, e);
    if (depth == 0) {
      uint32_t len = base::U16le(node, e + 4);
      uint64_t start = uint64_t(base::U16le(node, e + 6)) << 32 | base::U32le(node, e + 8);
      // Example: a stored length of 32770 is an unwritten run of 2 blocks, while 32768 itself
      // counts as written.
      bool unwritten = len > 32768;
      if (unwritten) len -= 32768;
      if (len == 0) continue;
      // Compared by subtraction so start plus len cannot overflow.
      if (start >= w.lim.blocks || len > w.lim.blocks - start)
        return base::Error(base::Sprintf("an extent points past the volume (block %d)", start), base::ErrKind::Damaged);
      if (w.out.size() >= kMaxRuns) return base::Error("the file has too many extents", base::ErrKind::Damaged);
      w.add({logical, start, len, unwritten});
      continue;
    }
    // Index entries store the child's low 32 bits before the high 16, the reverse of a leaf's
    // start.
    uint64_t child = uint64_t(base::U16le(node, e + 8)) << 32 | base::U32le(node, e + 4);
    // A repeated child means a loop or a shared node, and both are reported as damage.
    if (child >= w.lim.blocks || !w.seen.insert(child).second)
      return base::Error(base::Sprintf("an extent index points at block %d", child), base::ErrKind::Damaged);
    // Only a non-empty node exactly one level below is accepted, so an older copy holding some
    // other node is passed over.
    std::vector<uint8_t> b = w.fetch(child, [&](base::ByteSpan c) {
      uint16_t n = 0, d = 0;
      return nodeHeader(c, n, d) && n > 0 && d == depth - 1;
    });
    if (b.empty()) return base::Error(base::Sprintf("the extent block %d could not be read", child), base::ErrKind::Damaged);
    TRY(walkNode(w, b, int(depth)));
  }
  return {};
}

// The indirect block at level (1 single, 2 double, 3 triple) mapping the
// blocks from logical on.
base::Status walkIndirect(Walk& w, uint64_t block, int level, uint64_t logical, uint32_t perBlock) {
  // Zero is a hole with nothing mapped beneath it.
  if (block == 0) return {};
  if (block >= w.lim.blocks || !w.seen.insert(block).second)
    return base::Error(base::Sprintf("an indirect block number %d is not valid", block), base::ErrKind::Damaged);
  // Indirect blocks have no header to check, so the first version offered is taken.
  std::vector<uint8_t> b = w.fetch(block, [](base::ByteSpan) { return true; });
  if (b.empty()) return base::Error(base::Sprintf("the indirect block %d could not be read", block), base::ErrKind::Damaged);
  // span is the logical blocks one entry covers: 1 at level 1, perBlock at level 2, perBlock
  // squared at level 3. Example: 4096-byte blocks give 1024 entries, so a double-indirect entry
  // covers 1024 blocks.
  uint64_t span = 1;
  for (int i = 1; i < level; i++) span *= perBlock;
  for (uint32_t i = 0; i < perBlock; i++) {
    uint64_t l = logical + i * span;
    // Entries past the file's size are not followed.
    if (l >= w.lim.maxLogical) break;
    uint32_t n = base::U32le(b, size_t(i) * 4);
    if (n == 0) continue;
    if (level == 1) {
      if (n >= w.lim.blocks) return base::Error(base::Sprintf("a block number %d is past the volume", n), base::ErrKind::Damaged);
      if (w.out.size() >= kMaxRuns) return base::Error("the file has too many pieces", base::ErrKind::Damaged);
      // Each block becomes a run of 1, and add merges neighbours.
      w.add({l, n, 1, false});
    } else {
      TRY(walkIndirect(w, n, level - 1, l, perBlock));
    }
  }
  return {};
}

}  // namespace

bool ExtentNodeHolds(base::ByteSpan node) {
  uint16_t n = 0, d = 0;
  return nodeHeader(node, n, d) && n > 0;
}

base::Status MapExtents(const Inode& in, const MapLimits& lim, const BlockFetch& fetch, std::vector<Run>& out) {
  Walk w{lim, fetch, out, {}};
  // The root node is the inode's block area, walked at level 0.
  return walkNode(w, in.block, 0);
}

base::Status MapBlocks(const Inode& in, uint32_t blockSize, const MapLimits& lim, const BlockFetch& fetch,
                       std::vector<Run>& out) {
  Walk w{lim, fetch, out, {}};
  // Block numbers are 4 bytes, so a block holds blockSize/4 of them.
  const uint32_t per = blockSize / 4;
  for (uint32_t i = 0; i < 12 && i < lim.maxLogical; i++) {
    uint32_t n = base::U32le(in.block, size_t(i) * 4);
    if (n == 0) continue;
    if (n >= lim.blocks) return base::Error(base::Sprintf("a block number %d is past the volume", n), base::ErrKind::Damaged);
    w.add({i, n, 1, false});
  }
  // Example with 1024 numbers per block: single indirect covers logical 12 to 1035, and double
  // indirect starts at 1036 and covers 1024*1024 blocks.
  uint64_t logical = 12, span = per;
  for (int level = 1; level <= 3; level++) {
    // Slots 12, 13 and 14 hold the single, double and triple indirect blocks.
    TRY(walkIndirect(w, base::U32le(in.block, size_t(11 + level) * 4), level, logical, per));
    logical += span;
    span *= per;
  }
  return {};
}

// Expects runs in logical order, as both mappers give them.
std::vector<found::Extent> ExtentsOf(const std::vector<Run>& runs, uint32_t blockSize, uint64_t size) {
  std::vector<found::Extent> out;
  auto push = [&](int64_t off, int64_t len) {
    if (len <= 0) return;
    if (!out.empty()) {
      found::Extent& b = out.back();
      bool bothHoles = off < 0 && b.Off < 0;
      // Adjacent holes merge; device ranges merge only when the new one starts where the previous
      // one ends.
      if (bothHoles || (off >= 0 && b.Off >= 0 && b.Off + b.Len == off)) {
        b.Len += len;
        return;
      }
    }
    out.push_back({off, len});
  };
  uint64_t at = 0;  // bytes placed so far
  for (const Run& r : runs) {
    uint64_t from = r.logical * blockSize;
    // Runs are sorted, so one at or past size ends the list.
    if (from >= size) break;
    if (from < at) continue;  // overlapping runs: the first one holds
    // The gap before this run becomes a hole, and push drops it when empty.
    push(-1, int64_t(from - at));
    // The last run is cut at size. Example: size 5000, blockSize 4096, a 2-block run at logical 0
    // gives 5000 bytes.
    uint64_t len = std::min<uint64_t>(r.count * blockSize, size - from);
    push(r.unwritten ? -1 : int64_t(r.physical * blockSize), int64_t(len));
    at = from + len;
  }
  // A trailing hole keeps the total at exactly size.
  if (at < size) push(-1, int64_t(size - at));
  return out;
}

}  // namespace extfs
