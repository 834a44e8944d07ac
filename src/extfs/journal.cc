/*
 * Builds an index of the older block copies the log holds and reads them on demand. Load maps
 * journal blocks to volume blocks through the sorted runs and reads the log in contiguous pieces.
 * It keeps the descriptor, commit and revoke blocks by journal position, then checks the block
 * after each descriptor's tags to keep only whole transactions. copies and all expose the index.
 * read goes through physical, checks a copy's tag on its first read and caches the verdict in
 * checked_, which Load sizes to the log's end.
 */
#include "extfs/journal.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/format.h"

namespace extfs {

namespace {

// With 4096-byte blocks this allows 256 blocks per read, since Load divides it by the block size.
constexpr size_t kChunk = 1 << 20;  // bytes per read while looking at the log

// What one metadata block of the log said.
struct Meta {
  Header h;
  std::vector<Tag> tags;  // descriptors
  int64_t commit = 0;     // commit blocks: the commit time
};

}  // namespace

// Binary search for the last run starting at or before pos, which needs runs_ sorted. Example:
// with runs {logical 0, count 8, physical 100} and {logical 10, count 4, physical 500}, pos 11
// gives 501 and pos 9 gives -1.
int64_t Journal::physical(uint64_t pos) const {
  auto it = std::upper_bound(runs_.begin(), runs_.end(), pos, [](uint64_t p, const Run& r) { return p < r.logical; });
  if (it == runs_.begin()) return -1;
  --it;
  if (pos >= it->logical + it->count) return -1;
  return int64_t(it->physical + (pos - it->logical));
}

base::Result<Journal> Journal::Load(vol::ReaderAt& dev, std::vector<Run> runs, uint32_t bs, const base::Context& ctx) {
  // physical and the hole skip below rely on this order.
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.logical < b.logical; });
  Journal j(dev, std::move(runs), {});
  // Journal block 0 holds the journal superblock.
  int64_t sb = j.physical(0);
  if (sb < 0) return base::Error("the journal's first block is not mapped", base::ErrKind::Damaged);
  std::vector<uint8_t> b(bs);
  if (base::Error e = vol::ReadFull(dev, b, sb * bs)) return base::Error::Wrap("the journal's superblock could not be read", e);
  TRY_ASSIGN(j.js_, ParseJournalSuper(b, bs));
  const JournalSuper& js = j.js_;
  // A length past the journal's own blocks is damage: only mapped blocks
  // are looked at.
  const uint64_t mapped = j.runs_.empty() ? 0 : j.runs_.back().logical + j.runs_.back().count;
  // Example: maxLen 8192 with only 4096 mapped blocks scans up to block 4096.
  const uint32_t end = uint32_t(std::min<uint64_t>(js.maxLen, mapped));
  if (end <= js.first) return base::Error("the journal's log is empty", base::ErrKind::Damaged);

  // Every block of the log, read run by run in large pieces; only the
  // metadata blocks are kept.
  std::map<uint32_t, Meta> meta;
  std::vector<uint8_t> chunk;
  for (uint32_t pos = js.first; pos < end;) {
    if (base::Done(ctx)) return base::Cancelled();
    int64_t phys = j.physical(pos);
    if (phys < 0) {
      // A hole in the journal's map: on to the next mapped block.
      auto next = std::upper_bound(j.runs_.begin(), j.runs_.end(), uint64_t(pos),
                                   [](uint64_t p, const Run& r) { return p < r.logical; });
      // No mapped block after pos, so the rest of the log cannot be read and the scan stops.
      if (next == j.runs_.end()) break;
      pos = uint32_t(std::min<uint64_t>(next->logical, end));
      continue;
    }
    // Consecutive journal blocks that are consecutive on the volume.
    uint32_t n = 1;
    while (pos + n < end && n < kChunk / bs && j.physical(pos + n) == phys + n) n++;
    // n stops at the log's end, at the chunk limit, or where the volume blocks stop being
    // contiguous; the buffer is zeroed so a failed read parses as no header.
    chunk.assign(size_t(n) * bs, 0);
    (void)dev.ReadAt(chunk, phys * bs);  // what cannot be read stays zeros
    for (uint32_t i = 0; i < n; i++) {
      base::ByteSpan blk = base::Sub(chunk, size_t(i) * bs, bs);
      Header h = ParseHeader(blk);
      if (h.type == kDescriptor) {
        // Descriptors keep their tags so the copies after them can be listed.
        meta[pos + i] = {h, ParseTags(blk, js), 0};
      } else if (h.type == kCommit) {
        meta[pos + i] = {h, {}, CommitTime(blk)};
      } else if (h.type == kRevoke) {
        meta[pos + i] = {h, {}, 0};
      }
    }
    pos += n;
  }

  // The log is a ring from js.first to end, and wrap folds a position past end back to the start.
  // Example: first 1, end 101, ring 100, so position 103 wraps to 3.
  const uint32_t ring = end - js.first;
  auto wrap = [&](uint64_t p) { return uint32_t(js.first + (p - js.first) % ring); };
  // Distinct commit sequences give the transaction count.
  std::set<uint32_t> seqs;
  for (const auto& [pos, m] : meta) {
    if (m.h.type == kCommit) {
      seqs.insert(m.h.sequence);
      if (m.commit > 0 && (j.oldestCommit_ == 0 || m.commit < j.oldestCommit_)) j.oldestCommit_ = m.commit;
    }
    // A descriptor with no tags, or with more tags than the ring holds, cannot be placed.
    if (m.h.type != kDescriptor || m.tags.empty() || m.tags.size() >= ring) continue;
    // Example: a descriptor at 50 with 3 tags has copies at 51 to 53, and block 54 must be
    // metadata of the same sequence.
    auto next = meta.find(wrap(uint64_t(pos) + m.tags.size() + 1));
    if (next == meta.end() || next->second.h.sequence != m.h.sequence) continue;
    // Copy i sits i+1 blocks after its descriptor, wrapped.
    for (size_t i = 0; i < m.tags.size(); i++)
      j.copies_[m.tags[i].block].push_back({m.h.sequence, wrap(uint64_t(pos) + 1 + i), m.tags[i]});
  }
  j.transactions_ = seqs.size();
  // One verdict byte per journal block, all starting unchecked.
  j.checked_.assign(end, 0);
  // Sorting by signed sequence difference keeps the order across sequence wraparound; the stable
  // sort keeps position order within one sequence.
  for (auto& [block, list] : j.copies_)
    std::stable_sort(list.begin(), list.end(), [](const Copy& a, const Copy& b) { return int32_t(a.seq - b.seq) < 0; });
  return j;
}

const std::vector<Journal::Copy>* Journal::copies(uint64_t block) const {
  auto it = copies_.find(block);
  return it == copies_.end() ? nullptr : &it->second;
}

std::vector<uint8_t> Journal::read(const Copy& c) const {
  int64_t phys = physical(c.pos);
  if (phys < 0) return {};
  std::vector<uint8_t> b(js_.blockSize);
  // A position that already failed its check is not read again.
  if (c.pos < checked_.size() && checked_[c.pos] == 2) return {};
  if (vol::ReadFull(*dev_, b, phys * js_.blockSize)) return {};
  // Positions past checked_ are checked on every read and never cached.
  if (c.pos >= checked_.size() || checked_[c.pos] == 0) {
    bool holds = TagHolds(js_, c.tag, c.seq, b);
    if (c.pos < checked_.size()) checked_[c.pos] = holds ? 1 : 2;
    if (!holds) return {};
  }
  // An escaped copy had its first four bytes changed in the log; they are set back to the fixed
  // value below.
  if (c.tag.escaped()) {
    b[0] = 0xC0;
    b[1] = 0x3B;
    b[2] = 0x39;
    b[3] = 0x98;
  }
  return b;
}

}  // namespace extfs
