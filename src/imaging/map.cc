/*
 * Keeps a Map's blocks in a tree keyed by start position together with running byte totals per
 * status: every insertion and removal goes through count, so Sum is a copy rather than a walk.
 * Besides the constructor's single block, Set is the only code that changes the blocks; it
 * rebuilds the entries around the marked range and merges equal neighbours, keeping them
 * contiguous from 0 to size_ with no two adjacent blocks of one status. NextWith, PrevWith and
 * StatusAt rely on that to find a position's block with one upper_bound. Format turns the map into
 * mapfile text.
 */
#include "imaging/map.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace imaging {

// A size of 0 or less leaves no blocks; StatusAt and NextWith return before holding through their
// checks against size_, PrevWith through blocks_.empty().
Map::Map(int64_t size) : size_(std::max<int64_t>(size, 0)) {
  if (size_ > 0) {
    blocks_.emplace(0, Block{0, size_, kUntried});
    count({0, size_, kUntried}, 1);
  }
}

std::vector<Block> Map::Blocks() const {
  std::vector<Block> out;
  out.reserve(blocks_.size());
  for (const auto& [pos, b] : blocks_) out.push_back(b);
  return out;
}

// The block before the first one starting after pos holds pos; callers keep 0 <= pos < size_, so
// it exists.
Map::tree::const_iterator Map::holding(int64_t pos) const {
  auto it = blocks_.upper_bound(pos);
  return std::prev(it);
}

// sign 1 adds a block's bytes to its status total, -1 takes them away; a status outside the five
// changes no total.
void Map::count(const Block& b, int64_t sign) {
  int64_t n = sign * b.size;
  switch (b.status) {
    case kUntried: totals_.untried += n; break;
    case kUntrimmed: totals_.untrimmed += n; break;
    case kUnscraped: totals_.unscraped += n; break;
    case kBad: totals_.bad += n; break;
    case kCopied: totals_.copied += n; break;
  }
}

void Map::Set(int64_t pos, int64_t size, char status) {
  // Comparing pos with size_ - size avoids computing pos + size: size_ 100, pos 90, size 50 gives
  // end 100.
  int64_t end = pos > size_ - size ? size_ : pos + size;  // no overflow past size_
  // Clipped after end is known: pos -10, size 30 gives [0, 20).
  pos = std::max<int64_t>(pos, 0);
  if (size <= 0 || pos >= end) return;
  // The blocks that [pos, end) touches, and one neighbour on each side so
  // that merging sees them.
  auto first = blocks_.upper_bound(pos);
  first = std::prev(first);
  // One more step back brings the left neighbour in, so it can merge with the new block.
  if (first != blocks_.begin()) --first;
  auto last = blocks_.lower_bound(end);  // the first block starting at or after end
  // Includes the first block starting at or after end, the right neighbour.
  if (last != blocks_.end()) ++last;
  std::vector<Block> repl;
  for (auto it = first; it != last; ++it) {
    const Block& b = it->second;
    count(b, -1);
    if (b.end() <= pos || b.pos >= end) {
      repl.push_back(b);
      continue;
    }
    if (b.pos < pos) repl.push_back({b.pos, pos - b.pos, b.status});
    // Only the first overlapping block pushes the new block; later ones find it at the back
    // already. Blocks [0,10)+ and [10,20)? marked [5,15)- become [0,5)+, [5,15)-, [15,20)?.
    if (repl.empty() || repl.back().end() <= pos) repl.push_back({pos, end - pos, status});
    if (b.end() > end) repl.push_back({end, b.end() - end, b.status});
  }
  blocks_.erase(first, last);
  std::vector<Block> merged;
  // The replaced run is contiguous, so adding sizes is enough to join equal neighbours.
  for (const Block& b : repl) {
    if (!merged.empty() && merged.back().status == b.status)
      merged.back().size += b.size;
    else
      merged.push_back(b);
  }
  auto hint = blocks_.lower_bound(merged.front().pos);
  for (const Block& b : merged) {
    // Counting every replacement back in balances the count(b, -1) above; the blocks come in
    // order, so each is hinted just after the last.
    count(b, 1);
    hint = std::next(blocks_.emplace_hint(hint, b.pos, b));
  }
}

Block Map::NextWith(int64_t pos, char st) const {
  if (pos >= size_) return {size_, 0, st};
  // The first match may start before pos and is cut to begin there: [0,100)? from pos 40 gives
  // {40, 60}.
  for (auto it = holding(std::max<int64_t>(pos, 0)); it != blocks_.end(); ++it) {
    const Block& b = it->second;
    if (b.status != st) continue;
    int64_t from = std::max(b.pos, pos);
    return {from, b.end() - from, st};
  }
  return {size_, 0, st};
}

Block Map::PrevWith(int64_t end, char st) const {
  if (end <= 0 || blocks_.empty()) return {0, 0, st};
  // The block holding the last byte before end, stepped past so the pre-decrement below visits it
  // first; [0,100)+ with end 30 gives {0, 30}.
  auto it = std::next(holding(std::min(end, size_) - 1));
  while (it != blocks_.begin()) {
    const Block& b = (--it)->second;
    if (b.status != st) continue;
    int64_t to = std::min(b.end(), end);
    return {b.pos, to - b.pos, st};
  }
  return {0, 0, st};
}

char Map::StatusAt(int64_t pos) const {
  if (pos < 0 || pos >= size_) return kUntried;
  return holding(pos)->second.status;
}

Totals Map::Sum() const { return totals_; }

void Map::Settle() {
  // The phases in the order a copy runs them.
  static constexpr char kOrder[] = {kUntried, kUntrimmed, kUnscraped, kBad, kCopied};
  auto rank = [](char st) {
    for (size_t i = 0; i < std::size(kOrder); i++)
      if (kOrder[i] == st) return int(i);
    return int(std::size(kOrder));  // 'F', 'G': not a phase of ours
  };
  Totals t = Sum();
  // With no bytes at all (an empty map) the first phase is kCopied.
  char first = t.untried ? kUntried : t.untrimmed ? kUntrimmed : t.unscraped ? kUnscraped : t.bad ? kBad : kCopied;
  // A status line at or before the first phase with work keeps its position and pass; '+' over
  // untried bytes ranks 4 against 0 and restarts at '?', pass 1, position 0.
  if (rank(curStatus) <= rank(first)) return;
  curStatus = first;
  curPass = 1;
  curPos = 0;
}

std::string PhaseComment(char curStatus, int pass) {
  switch (curStatus) {
    case kUntried:
      // Odd passes run forwards and even ones backwards.
      return "Copying non-tried blocks... Pass " + std::to_string(pass) +
             (pass % 2 == 0 ? " (backwards)" : " (forwards)");
    case kUntrimmed: return "Trimming failed blocks... (forwards)";
    case kUnscraped: return "Scraping failed blocks... (forwards)";
    case kBad: return "Retrying bad sectors... Retry " + std::to_string(pass) + " (forwards)";
    case kCopied: return "Finished";
  }
  // 'F', 'G' and any other status give an empty comment.
  return "";
}

std::string Format(const Map& m, const std::vector<std::string>& comments) {
  std::string out;
  for (const std::string& c : comments) out += "# " + c + "\n";
  char line[96];
  out += "# current_pos  current_status  current_pass\n";
  // %08llX pads to at least 8 hex digits; larger values take more, well within the 96-byte line.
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
