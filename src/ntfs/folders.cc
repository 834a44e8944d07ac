// Folder paths from the parent references of directory records, deleted
// ones included.
#include "found/lost.h"
#include "ntfs/names.h"
#include "ntfs/scan_tables.h"

namespace ntfs {

namespace {
constexpr int64_t kRootRecord = 5;
constexpr int kMaxDepth = 64;
}  // namespace

void ScanTables::buildOverrides() {
  for (const auto& [rec, d] : dirs) {
    if (!isRecycleName(d.name, 'R')) continue;
    auto it = recycleIndex.find(recycleKey(d.parent, d.name));
    if (it == recycleIndex.end()) continue;
    auto [dir, name] = splitPath(it->second.path);
    override[rec] = base::Text(joinPath(dir, name));
  }
}

const DPath* ScanTables::pathOf(int64_t rec, uint16_t seq, int depth) {
  static const DPath kRoot;
  if (rec == kRootRecord) return &kRoot;
  auto it = dirs.find(rec);
  if (it == dirs.end() || depth > kMaxDepth) return nullptr;
  const DirInfo& d = it->second;
  // A deleted folder's record gets its sequence number raised when it is
  // freed, after its children last pointed at it.
  bool matches = seq == d.seq || (!d.inUse && d.seq == uint16_t(seq + 1)) || seq == 0;
  if (!matches) return nullptr;
  if (auto memo = paths.find(rec); memo != paths.end()) return &memo->second;

  DPath lost;
  const DPath* parent = pathOf(d.parent, d.pseq, depth + 1);
  if (!parent) {
    lost.p = lost.real = base::Text(found::LostFolder(d.parent));
    parent = &lost;
  }
  DPath mine;
  mine.p = base::Text(joinPath(parent->p, d.name));
  mine.real = parent->real == parent->p ? mine.p : base::Text(joinPath(parent->real, d.name));
  if (auto ov = override.find(rec); ov != override.end()) {
    mine.p = ov->second;
    mine.recycled = true;
  } else {
    mine.recycled = parent->recycled;
  }
  // A chain that loops back is resolved again at a greater depth; the
  // latest result replaces the memo. Map nodes stay where they are, so the
  // pointer handed out stays valid for the scan.
  DPath& slot = paths[rec];
  slot = std::move(mine);
  return &slot;
}

}  // namespace ntfs
