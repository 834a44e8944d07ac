#include "extfs/dir.h"

namespace extfs {

namespace {

constexpr uint8_t kTailType = 0xDE;

size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

// A name as a folder may hold it: no NUL and no slash.
bool goodName(base::ByteSpan name) {
  if (name.empty()) return false;
  for (uint8_t c : name)
    if (c == 0 || c == '/') return false;
  return true;
}

std::string nameOf(base::ByteSpan n) { return std::string(reinterpret_cast<const char*>(n.data()), n.size()); }

// Old entries in the slack [from, end) of a record. A removed record was
// merged into the one before it, and that one may have been removed later
// too, so the old records are looked for at every 4-byte step: each must
// lie inside the slack, name a plausible inode and carry a good name.
void slackEntries(base::ByteSpan b, size_t from, size_t end, bool filetype, uint32_t maxInode,
                  std::vector<DirEntry>& out) {
  size_t off = from;
  while (off + 8 <= end) {
    uint32_t ino = base::U32le(b, off);
    size_t rec = base::U16le(b, off + 4);
    size_t nameLen = filetype ? base::U8(b, off + 6) : base::U16le(b, off + 6);
    uint8_t type = filetype ? base::U8(b, off + 7) : 0;
    bool ok = ino != 0 && ino <= maxInode && (!filetype || (type >= 1 && type <= 7)) && nameLen > 0 &&
              rec >= 8 + nameLen && rec % 4 == 0 && rec <= end - off && goodName(base::Sub(b, off + 8, nameLen));
    if (!ok) {
      off += 4;
      continue;
    }
    out.push_back({ino, type, false, nameOf(base::Sub(b, off + 8, nameLen))});
    off += align4(8 + nameLen);
  }
}

}  // namespace

bool ParseDirBlock(base::ByteSpan b, bool filetype, uint32_t maxInode, std::vector<DirEntry>& out) {
  size_t off = 0;
  while (off < b.size()) {
    if (b.size() - off < 8) return false;
    uint32_t ino = base::U32le(b, off);
    uint16_t recLen = base::U16le(b, off + 4);
    size_t rec = recLen == 0 && b.size() - off == 65536 ? 65536 : recLen;
    size_t nameLen = filetype ? base::U8(b, off + 6) : base::U16le(b, off + 6);
    uint8_t type = filetype ? base::U8(b, off + 7) : 0;
    if (rec < 8 || rec % 4 != 0 || rec > b.size() - off || 8 + nameLen > rec) return false;
    bool tail = ino == 0 && rec == 12 && nameLen == 0 && type == kTailType;
    if (ino != 0 && !tail) {
      base::ByteSpan name = base::Sub(b, off + 8, nameLen);
      if (ino > maxInode || !goodName(name)) return false;
      out.push_back({ino, type, true, nameOf(name)});
    }
    if (!tail) slackEntries(b, off + align4(8 + nameLen), off + rec, filetype, maxInode, out);
    off += rec;
  }
  return true;
}

}  // namespace extfs
