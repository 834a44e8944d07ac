/*
 * Runs the ext scan as fixed passes over the Scanner's maps. Run first indexes each group's inode
 * table in tables_, then walkLive lists live folders, live files and names. readTables and
 * journalTables keep the newest version of each free inode that still maps data in cands_.
 * mapCandidates resolves their runs and ties folder blocks to owners, and journalDirs gathers
 * names from older folder blocks. rateClaims charges candidates for blocks newer ones hold, emit
 * reports deleted files, and notices counts deleted files left without a version. Each pass reads
 * what earlier ones filled, so the order in Run matters.
 */
#include "extfs/scanner.h"

#include <algorithm>
#include <deque>

#include "base/format.h"
#include "found/lost.h"

namespace extfs {

namespace {

constexpr uint32_t kRootInode = 2;
constexpr uint64_t kMaxDirBlocks = 1 << 20;  // per folder (4 GiB of entries at 4 KiB)
constexpr int kMaxDepth = 256;
constexpr size_t kTableChunk = 1 << 20;
const char kLostFiles[] = "Lost files";

// Paths use backslashes, and an empty dir is the root, so no leading separator appears.
std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "\\" + name; }

bool dotName(const std::string& n) { return n == "." || n == ".."; }

}  // namespace

base::Status Volume::Scan(base::Context ctx, const found::ProgressFn& progress, const found::AddFn& add) {
  return Scanner(*this, ctx, progress, add).Run();
}

base::Status Scanner::Run() {
  for (uint32_t g = 0; g < v_.groups_.size(); g++) {
    uint64_t start = v_.groups_[g].inodeTable;
    // Table length in blocks, rounded up. Example: 8192 inodes of 256 bytes in 4096-byte blocks
    // take 512 blocks.
    uint64_t len = (uint64_t(sb_.inodesPerGroup) * sb_.inodeSize + sb_.blockSize - 1) / sb_.blockSize;
    // Maps each table's start to its end and first inode so journal copies can be tied to inodes;
    // inodes are numbered from 1.
    if (start > 0 && start < sb_.blocks) tables_[start] = {start + len, g * sb_.inodesPerGroup + 1};
  }
  // walkLive goes first so live names outrank older ones and livePath_ is full before folderOf
  // runs.
  TRY(walkLive());
  TRY(readTables());
  TRY(journalTables());
  // Needs cands_ from both table passes and fills owner_ for journalDirs.
  mapCandidates();
  journalDirs();
  rateClaims();
  emit();
  notices();
  return base::Check(ctx_);
}

// ---- Versions of blocks ----

BlockFetch Scanner::historyFetch() const {
  // A deleted file's tree blocks: the newest older copy that accept takes,
  // else the block as it is now (ext2 leaves them in place).
  return [this](uint64_t b, const std::function<bool(base::ByteSpan)>& accept) {
    // Copies are sorted oldest first, so the reverse walk tries the newest first; a copy failing
    // its checksum reads as empty and is skipped.
    if (const Journal* j = v_.journal())
      if (const auto* list = j->copies(b))
        for (auto it = list->rbegin(); it != list->rend(); ++it)
          if (auto bytes = j->read(*it); !bytes.empty() && accept(bytes)) return bytes;
    // Falls back to the block as it is now when no copy is accepted.
    std::vector<uint8_t> now = v_.block(b);
    if (!now.empty() && accept(now)) return now;
    return std::vector<uint8_t>{};
  };
}

// ---- The live tree ----

void Scanner::readDir(uint32_t ino, const Inode& in, Age age, std::vector<DirEntry>& out,
                      std::vector<uint64_t>* blocks) {
  const bool filetype = sb_.incompat & kIncompatFiletype;
  if (in.inlineData()) {
    // The parent's number, then entries over the rest of the 60 bytes and
    // the attribute's value.
    uint32_t parent = base::U32le(in.block, 0);
    // The stored parent becomes a live '..' entry of folder type 2.
    if (parent != 0) out.push_back({parent, 2, true, ".."});
    (void)ParseDirBlock(base::Sub(in.block, 4, 56), filetype, sb_.inodes, out);
    if (!in.inlineMore.empty()) (void)ParseDirBlock(in.inlineMore, filetype, sb_.inodes, out);
    return;
  }
  std::vector<extfs::Run> rs;
  // Current inodes read their tree blocks as they are now, while older versions go through the
  // journal's history.
  BlockFetch fetch = age == kNow ? v_.currentFetch() : historyFetch();
  (void)v_.runs(in, fetch, rs);
  uint64_t n = 0;
  for (const extfs::Run& r : rs) {
    // Unwritten runs hold no entries.
    if (r.unwritten) continue;
    // n counts blocks across all runs, capping one folder at kMaxDirBlocks.
    for (uint64_t i = 0; i < r.count && n < kMaxDirBlocks; i++, n++) {
      uint64_t blk = r.physical + i;
      if (blocks) blocks->push_back(blk);
      // emplace keeps the first folder to claim a block.
      owner_.emplace(blk, ino);
      std::vector<uint8_t> b = v_.block(blk);
      if (!b.empty()) (void)ParseDirBlock(b, filetype, sb_.inodes, out);
    }
  }
}

base::Status Scanner::walkLive() {
  // Breadth-first from the root; livePath_ also serves as the visited set.
  std::deque<uint32_t> queue{kRootInode};
  livePath_[kRootInode] = "";
  int64_t visited = 0;
  while (!queue.empty()) {
    if (base::Done(ctx_)) return base::Cancelled();
    uint32_t dir = queue.front();
    queue.pop_front();
    Inode in = ParseInode(v_.rawInode(dir));
    if (!in.isDir()) continue;
    std::vector<DirEntry> entries;
    readDir(dir, in, kNow, entries, nullptr);
    const std::string path = livePath_[dir];
    for (const DirEntry& e : entries) {
      if (dotName(e.name)) continue;
      // Entries in the slack are older ones: names for deleted inodes.
      record(e.inode, dir, e.name, e.live ? kNow : kNow - 1);
      // Slack entries only give names and are not followed.
      if (!e.live) continue;
      bool isDir = e.type == 2;
      // Type 0 means the entry has no type byte, so the inode itself is read.
      if (e.type == 0) isDir = ParseInode(v_.rawInode(e.inode)).isDir();
      if (isDir) {
        // A folder reached twice keeps its first path and is queued once, which stops loops.
        if (livePath_.emplace(e.inode, join(path, e.name)).second) queue.push_back(e.inode);
      } else if (v_.Live && (e.type == 1 || e.type == 0)) {
        emitLive(e.inode, path, e.name);
      }
    }
    // Reports every 64 folders, with no total.
    if (progress_ && ++visited % 64 == 0) progress_(visited, 0);
  }
  return {};
}

void Scanner::emitLive(uint32_t ino, const std::string& dir, const std::string& name) {
  Inode in = ParseInode(v_.rawInode(ino));
  if (!in.isFile()) return;
  found::File f;
  f.Source = found::Source::Partition;
  f.Live = true;
  f.Name = name;
  f.Dir = dir;
  f.Size = int64_t(in.size);
  f.Modified = in.mtime;
  f.Created = in.crtime;
  if (in.inlineData()) {
    // Up to 60 bytes from i_block, then the attribute's bytes, cut to the stated size.
    std::vector<uint8_t> bytes(in.block.begin(), in.block.begin() + long(std::min<uint64_t>(in.size, 60)));
    bytes.insert(bytes.end(), in.inlineMore.begin(), in.inlineMore.end());
    bytes.resize(std::min<uint64_t>(bytes.size(), in.size));
    f.Size = int64_t(bytes.size());
    f.Resident = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  } else {
    std::vector<extfs::Run> rs;
    // A file whose map cannot be read is left out.
    if (!v_.runs(in, v_.currentFetch(), rs)) return;
    f.Extents = ExtentsOf(rs, sb_.blockSize, in.size);
  }
  f.Chance = found::Chance::Good;
  f.Finish();
  add_(std::move(f));
  emitted_++;
}

void Scanner::record(uint32_t ino, uint32_t parent, const std::string& name, Age age) {
  if (ino == 0 || name.empty() || dotName(name)) return;
  Name& n = names_[ino];
  // Only a strictly newer name replaces one. Example: a live entry at kNow beats a slack entry at
  // kNow - 1, and an equal age keeps the first.
  if (age <= n.age) return;
  n = {age, parent, name};
}

// ---- Inode tables ----

void Scanner::tableBlock(uint32_t firstIno, base::ByteSpan b, Age age, bool now) {
  const uint32_t per = sb_.blockSize / sb_.inodeSize;
  for (uint32_t i = 0; i < per; i++) {
    uint32_t ino = firstIno + i;
    // Reserved inodes, numbers past the count and the journal's own inode are skipped.
    if (ino < sb_.firstInode || ino > sb_.inodes || ino == sb_.journalInode) continue;
    base::ByteSpan raw = base::Sub(b, size_t(i) * sb_.inodeSize, sb_.inodeSize);
    // A slot shorter than 128 bytes or all zeros is skipped.
    if (raw.size() < 128 || std::all_of(raw.begin(), raw.end(), [](uint8_t c) { return c == 0; })) continue;
    Inode in = ParseInode(raw);
    // An older copy of an inline folder, live or not, names what it held.
    if (!now && in.isDir() && in.inlineData()) {
      std::vector<DirEntry> entries;
      readDir(ino, in, age, entries, nullptr);
      // Names rank at twice the copy's age, live ones one above slack. Example: sequence 7 gives
      // 14 for live names and 13 for slack names.
      for (const DirEntry& e : entries) record(e.inode, ino, e.name, e.live ? age * 2 : age * 2 - 1);
    }
    // Only inodes that inodeUsed reports as free go on.
    if (v_.inodeUsed(ino)) continue;
    // A deletion time from the current table wins, and a journal copy only fills a missing one.
    if (now && in.isFile() && in.dtime != 0) deleted_[ino] = in.dtime;
    if (!now && in.isFile() && in.dtime != 0 && !deleted_.contains(ino)) deleted_[ino] = in.dtime;
    // Only files and folders for which hasMap holds, and files of nonzero size, become candidates.
    if (!(in.isFile() || in.isDir()) || !in.hasMap() || (in.isFile() && in.size == 0)) continue;
    auto it = cands_.find(ino);
    // A version of equal or newer age already kept stays, so current-table versions at kNow beat
    // any journal copy.
    if (it != cands_.end() && it->second.age >= age) continue;
    cands_[ino] = {std::move(in), age, {}};
  }
}

base::Status Scanner::readTables() {
  // With group checksums, the uninit flag and unused-inode count are used to skip table space.
  const bool csums = sb_.roCompat & (kRoCompatGdtCsum | kRoCompatMetadataCsum);
  std::vector<uint8_t> chunk;
  const Journal* j = v_.journal();
  for (uint32_t g = 0; g < v_.groups_.size(); g++) {
    if (base::Done(ctx_)) return base::Cancelled();
    if (progress_) progress_(g, int64_t(v_.groups_.size()));
    const Group& gr = v_.groups_[g];
    if (csums && (gr.flags & kInodeUninit)) continue;
    uint32_t inUse = sb_.inodesPerGroup;
    // Reads only the leading in-use inodes, and a count larger than the group is ignored.
    if (csums && gr.unusedInodes <= inUse) inUse -= gr.unusedInodes;
    uint64_t blocks = (uint64_t(inUse) * sb_.inodeSize + sb_.blockSize - 1) / sb_.blockSize;
    // Tables outside the volume are skipped.
    if (gr.inodeTable == 0 || gr.inodeTable >= sb_.blocks || blocks > sb_.blocks - gr.inodeTable) continue;
    const uint32_t per = sb_.blockSize / sb_.inodeSize;
    const uint64_t step = std::max<uint64_t>(1, kTableChunk / sb_.blockSize);
    for (uint64_t b = 0; b < blocks; b += step) {
      uint64_t n = std::min(step, blocks - b);
      // Zeroed first so an unreadable block looks empty and tableBlock skips its slots.
      chunk.assign(n * sb_.blockSize, 0);
      (void)v_.dev_->ReadAt(chunk, int64_t(gr.inodeTable + b) * sb_.blockSize);
      for (uint64_t k = 0; k < n; k++) {
        uint64_t blk = gr.inodeTable + b + k;
        std::vector<uint8_t> pending;
        // When the journal holds copies of this block, the bytes v_.block returns replace the raw
        // chunk.
        if (j && j->copies(blk)) pending = v_.block(blk);  // a copy not yet written back
        base::ByteSpan bytes = pending.empty() ? base::Sub(chunk, k * sb_.blockSize, sb_.blockSize) : pending;
        // First inode of this block: the group's base, plus the inodes in the blocks before it,
        // numbered from 1.
        tableBlock(g * sb_.inodesPerGroup + uint32_t((b + k) * per) + 1, bytes, kNow, true);
      }
    }
  }
  return {};
}

base::Status Scanner::journalTables() {
  const Journal* j = v_.journal();
  if (!j) return {};
  for (const auto& [blk, list] : j->all()) {
    if (base::Done(ctx_)) return base::Cancelled();
    // Finds the table holding blk; blocks outside every table are skipped.
    auto t = tables_.upper_bound(blk);
    if (t == tables_.begin()) continue;
    --t;
    if (blk >= t->second.first) continue;
    // Example: 16 inodes per block, a table starting at inode 8193, and blk 3 blocks in gives
    // 8241.
    uint32_t firstIno = t->second.second + uint32_t((blk - t->first) * (sb_.blockSize / sb_.inodeSize));
    // Newest first: a candidate taken stays unless a newer copy has data.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      std::vector<uint8_t> b = j->read(*it);
      // Ages here are raw sequences, and tableBlock doubles them for names.
      if (!b.empty()) tableBlock(firstIno, b, Age(it->seq), false);
    }
  }
  return {};
}

void Scanner::mapCandidates() {
  for (auto it = cands_.begin(); it != cands_.end();) {
    Candidate& c = it->second;
    if (!c.in.inlineData()) {
      // Current inodes map through current blocks, and journal versions through older copies.
      BlockFetch fetch = c.age == kNow ? v_.currentFetch() : historyFetch();
      (void)v_.runs(c.in, fetch, c.runs);
      // A candidate with no runs is dropped, so later passes see only mapped ones.
      if (c.runs.empty()) {
        it = cands_.erase(it);
        continue;
      }
    }
    ++it;
  }
  // The blocks of deleted folders, for the names their older copies hold.
  for (auto& [ino, c] : cands_) {
    if (!c.in.isDir()) continue;
    // An inline folder's entries are in the inode itself.
    if (c.in.inlineData()) {
      std::vector<DirEntry> entries;
      readDir(ino, c.in, c.age, entries, nullptr);
      for (const DirEntry& e : entries) record(e.inode, ino, e.name, c.age);
      continue;
    }
    // Ties each block of a deleted folder to it unless a live folder claimed the block first.
    for (const extfs::Run& r : c.runs)
      for (uint64_t i = 0; i < r.count && i < kMaxDirBlocks; i++) owner_.emplace(r.physical + i, ino);
  }
}

// ---- Older folder blocks ----

void Scanner::dirBlock(uint64_t blk, base::ByteSpan b, Age age) {
  std::vector<DirEntry> entries;
  // A block that does not parse, or holds no entries, gives nothing.
  if (!ParseDirBlock(b, sb_.incompat & kIncompatFiletype, sb_.inodes, entries) || entries.empty()) return;
  uint32_t owner = 0;
  // The owner comes from owner_, else from a leading '.' entry, else it stays 0.
  if (auto it = owner_.find(blk); it != owner_.end()) owner = it->second;
  else if (entries[0].name == ".") owner = entries[0].inode;
  for (const DirEntry& e : entries) {
    // Slack entries rank one below the live entries of the same version.
    record(e.inode, owner, e.name, e.live ? age : age - 1);
  }
}

void Scanner::journalDirs() {
  if (const Journal* j = v_.journal()) {
    for (const auto& [blk, list] : j->all()) {
      if (base::Done(ctx_)) return;
      auto t = tables_.upper_bound(blk);
      if (t != tables_.begin() && blk < std::prev(t)->second.first) continue;  // an inode table
      for (const Journal::Copy& c : list) {
        std::vector<uint8_t> b = j->read(c);
        // Copies rank at twice their sequence, like the names in tableBlock.
        if (!b.empty()) dirBlock(blk, b, Age(c.seq) * 2);
      }
    }
  }
  // Deleted folders' blocks as they are now (ext2 and ext3 leave entries).
  for (const auto& [blk, ino] : owner_) {
    // Live folders were already read by walkLive.
    if (livePath_.contains(ino)) continue;
    std::vector<uint8_t> b = v_.block(blk);
    // Ranks below the current block's live and slack entries but above any journal copy.
    if (!b.empty()) dirBlock(blk, b, kNow - 2);
  }
}

// Looks in live paths, then the cache, then climbs the recorded parents; a folder with no name
// keeps its LostFolder path.
std::string Scanner::folderOf(uint32_t dir, int depth) {
  if (auto it = livePath_.find(dir); it != livePath_.end()) return it->second;
  if (auto it = folders_.find(dir); it != folders_.end()) return it->second;
  std::string path = found::LostFolder(dir);
  auto n = names_.find(dir);
  // The climb stops at kMaxDepth.
  if (n != names_.end() && n->second.parent != 0 && depth < kMaxDepth) {
    folders_[dir] = path;  // a loop ends here
    path = join(folderOf(n->second.parent, depth + 1), n->second.name);
  }
  folders_[dir] = path;
  return path;
}

// ---- Files ----

void Scanner::rateClaims() {
  // Newest first: each candidate is charged for what newer ones hold.
  std::vector<std::pair<Age, uint32_t>> order;
  for (const auto& [ino, c] : cands_) order.push_back({c.age, ino});
  // Age descending, with ties going to the higher inode first.
  std::sort(order.begin(), order.end(), std::greater<>());
  std::map<uint64_t, uint64_t> held;  // start -> end, disjoint
  for (const auto& [age, ino] : order) {
    int64_t overlap = 0;
    for (const extfs::Run& r : cands_[ino].runs) {
      if (r.unwritten) continue;
      uint64_t s = r.physical, e = r.physical + r.count;
      auto it = held.upper_bound(s);
      if (it != held.begin()) --it;
      // Adds the part of [s, e) that each held interval covers. Example: held [10,20) and run
      // [15,25) add 5.
      for (; it != held.end() && it->first < e; ++it)
        if (it->second > s) overlap += int64_t(std::min(e, it->second) - std::max(s, it->first));
    }
    claimed_[ino] = overlap;
    // The run then joins held, merging with any interval it touches or overlaps.
    for (const extfs::Run& r : cands_[ino].runs) {
      if (r.unwritten) continue;
      uint64_t s = r.physical, e = r.physical + r.count;
      auto it = held.upper_bound(s);
      // Steps back to an interval ending at or past s so that it merges too.
      if (it != held.begin() && std::prev(it)->second >= s) --it;
      while (it != held.end() && it->first <= e) {
        s = std::min(s, it->first);
        e = std::max(e, it->second);
        it = held.erase(it);
      }
      held[s] = e;
    }
  }
}

void Scanner::emit() {
  std::vector<uint32_t> inos;
  for (const auto& [ino, c] : cands_)
    if (c.in.isFile()) inos.push_back(ino);
  // Files are emitted in inode order.
  std::sort(inos.begin(), inos.end());
  for (uint32_t ino : inos) {
    const Candidate& c = cands_[ino];
    found::File f;
    f.Source = found::Source::Deleted;
    if (auto n = names_.find(ino); n != names_.end() && !n->second.name.empty()) {
      f.Name = n->second.name;
      // A parent of 0 means no folder is known.
      f.Dir = n->second.parent != 0 ? folderOf(n->second.parent) : kLostFiles;
    } else {
      f.Name = base::Sprintf("File %d", ino);
      f.Dir = kLostFiles;
    }
    f.Size = int64_t(c.in.size);
    f.Modified = c.in.mtime;
    f.Created = c.in.crtime;
    // A deletion time exists only when a table showed a dtime.
    if (auto d = deleted_.find(ino); d != deleted_.end()) f.Deleted = base::Time::FromUnix(d->second);
    if (c.in.inlineData()) {
      std::vector<uint8_t> bytes(c.in.block.begin(), c.in.block.end());
      bytes.insert(bytes.end(), c.in.inlineMore.begin(), c.in.inlineMore.end());
      bytes.resize(std::min<uint64_t>(bytes.size(), c.in.size));
      f.Size = int64_t(bytes.size());
      f.Resident = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
      f.Chance = found::Chance::Good;
    } else {
      f.Extents = ExtentsOf(c.runs, sb_.blockSize, c.in.size);
      int64_t used = 0, total = 0;
      for (const extfs::Run& r : c.runs) {
        if (r.unwritten) continue;
        used += v_.Bitmap.UsedIn(int64_t(r.physical), int64_t(r.count));
        total += int64_t(r.count);
      }
      // Blocks the bitmap marks used, plus blocks a newer candidate claims, count against the
      // file, capped at total.
      f.RateClusters(std::min(total, used + claimed_[ino]), total);
    }
    f.Finish();
    add_(std::move(f));
    emitted_++;
  }
}

void Scanner::notices() {
  size_t lost = 0;
  for (const auto& [ino, t] : deleted_)
    if (!cands_.contains(ino)) lost++;
  if (lost == 0) return;
  std::string log = base::Sprintf("%d deleted file(s) without an older copy of their inode", lost);
  // The message and notice kind depend on whether the volume has a journal.
  if (v_.journal())
    v_.troubles_.push_back({"journal: " + log, kNoticeJournalGone});
  else
    v_.troubles_.push_back({"no journal: " + log, kNoticeNoJournal});
}

}  // namespace extfs
