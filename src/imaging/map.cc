#include "imaging/map.h"

#include <algorithm>
#include <cstdio>

namespace imaging {

Map::Map(int64_t size) : size_(std::max<int64_t>(size, 0)) {
  if (size_ > 0) blocks_.push_back({0, size_, kUntried});
}

size_t Map::indexOf(int64_t pos) const {
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), pos,
                             [](int64_t p, const Block& b) { return p < b.pos; });
  return size_t(it - blocks_.begin()) - 1;
}

void Map::Set(int64_t pos, int64_t size, char status) {
  int64_t end = pos > size_ - size ? size_ : pos + size;  // no overflow past size_
  pos = std::max<int64_t>(pos, 0);
  if (size <= 0 || pos >= end) return;
  size_t first = indexOf(pos);
  size_t last = indexOf(end - 1);
  Block head = blocks_[first];
  Block tail = blocks_[last];
  std::vector<Block> repl;
  if (head.pos < pos) repl.push_back({head.pos, pos - head.pos, head.status});
  repl.push_back({pos, end - pos, status});
  if (tail.end() > end) repl.push_back({end, tail.end() - end, tail.status});
  // Widen the range by one block on each side so that merging sees them.
  size_t from = first > 0 ? first - 1 : first;
  size_t to = last + 1 < blocks_.size() ? last + 1 : last;
  if (from < first) repl.insert(repl.begin(), blocks_[from]);
  if (to > last) repl.push_back(blocks_[to]);
  std::vector<Block> merged;
  for (const Block& b : repl) {
    if (!merged.empty() && merged.back().status == b.status)
      merged.back().size += b.size;
    else
      merged.push_back(b);
  }
  blocks_.erase(blocks_.begin() + ptrdiff_t(from), blocks_.begin() + ptrdiff_t(to) + 1);
  blocks_.insert(blocks_.begin() + ptrdiff_t(from), merged.begin(), merged.end());
}

Block Map::NextWith(int64_t pos, char st) const {
  if (pos >= size_) return {size_, 0, st};
  size_t i = indexOf(std::max<int64_t>(pos, 0));
  for (; i < blocks_.size(); i++) {
    const Block& b = blocks_[i];
    if (b.status != st) continue;
    int64_t from = std::max(b.pos, pos);
    return {from, b.end() - from, st};
  }
  return {size_, 0, st};
}

Block Map::PrevWith(int64_t end, char st) const {
  if (end <= 0) return {0, 0, st};
  size_t i = indexOf(std::min(end, size_) - 1) + 1;
  while (i-- > 0) {
    const Block& b = blocks_[i];
    if (b.status != st) continue;
    int64_t to = std::min(b.end(), end);
    return {b.pos, to - b.pos, st};
  }
  return {0, 0, st};
}

char Map::StatusAt(int64_t pos) const {
  if (pos < 0 || pos >= size_) return kUntried;
  return blocks_[indexOf(pos)].status;
}

Totals Map::Sum() const {
  Totals t;
  for (const Block& b : blocks_) {
    switch (b.status) {
      case kUntried: t.untried += b.size; break;
      case kUntrimmed: t.untrimmed += b.size; break;
      case kUnscraped: t.unscraped += b.size; break;
      case kBad: t.bad += b.size; break;
      case kCopied: t.copied += b.size; break;
    }
  }
  return t;
}

std::string PhaseComment(char curStatus, int pass) {
  switch (curStatus) {
    case kUntried:
      return "Copying non-tried blocks... Pass " + std::to_string(pass) +
             (pass % 2 == 0 ? " (backwards)" : " (forwards)");
    case kUntrimmed: return "Trimming failed blocks... (forwards)";
    case kUnscraped: return "Scraping failed blocks... (forwards)";
    case kBad: return "Retrying bad sectors... Retry " + std::to_string(pass) + " (forwards)";
    case kCopied: return "Finished";
  }
  return "";
}

std::string Format(const Map& m, const std::vector<std::string>& comments) {
  std::string out;
  for (const std::string& c : comments) out += "# " + c + "\n";
  char line[96];
  out += "# current_pos  current_status  current_pass\n";
  std::snprintf(line, sizeof line, "0x%08llX     %c               %d\n", (unsigned long long)m.curPos,
                m.curStatus, m.curPass);
  out += line;
  out += "#      pos        size  status\n";
  for (const Block& b : m.Blocks()) {
    std::snprintf(line, sizeof line, "0x%08llX  0x%08llX  %c\n", (unsigned long long)b.pos,
                  (unsigned long long)b.size, b.status);
    out += line;
  }
  return out;
}

}  // namespace imaging
