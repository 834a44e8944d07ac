// The map of a copy: which areas of the source were copied, which failed
// and which were not tried yet. It is kept in GNU ddrescue's mapfile format
// so that people can inspect or continue a copy with the tools they know.
//
// Mapfile layout (text, one item a line; '#' starts a comment line):
//   status line   current_pos  current_status  [current_pass]
//   block lines   pos  size  status        (sorted, not overlapping)
// Numbers are C-style integers ("0x" hexadecimal, a leading 0 octal, else
// decimal). Block status characters:
//   '?' not tried   '*' failed, edges not trimmed   '/' failed, inside not
//   scraped   '-' bad sectors   '+' copied
// The current status tells the phase: '?' copying, '*' trimming, '/'
// scraping, '-' retrying, 'F' filling, 'G' generating, '+' finished.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace imaging {

// Block statuses.
inline constexpr char kUntried = '?';
inline constexpr char kUntrimmed = '*';
inline constexpr char kUnscraped = '/';
inline constexpr char kBad = '-';
inline constexpr char kCopied = '+';

struct Block {
  int64_t pos = 0;
  int64_t size = 0;
  char status = kUntried;
  int64_t end() const { return pos + size; }
  friend bool operator==(const Block&, const Block&) = default;
};

// Byte totals per block status.
struct Totals {
  int64_t untried = 0, untrimmed = 0, unscraped = 0, bad = 0, copied = 0;
  // Bytes that failed at least once and are not copied yet.
  int64_t failed() const { return untrimmed + unscraped + bad; }
};

// The blocks of [0, size): always sorted, contiguous and with neighbours of
// different status merged. They are kept in an ordered tree, so that marking
// an area costs the logarithm of the number of blocks, not their number: a
// map of millions of blocks (a drive with scattered bad sectors) is resumed
// and worked through in near-linear time.
class Map {
 public:
  Map() = default;
  // One untried block over [0, size).
  explicit Map(int64_t size);

  int64_t Size() const { return size_; }
  // The blocks in order (a copy).
  std::vector<Block> Blocks() const;
  size_t BlockCount() const { return blocks_.size(); }
  // Marks [pos, pos+size) (clipped to the map) with the status.
  void Set(int64_t pos, int64_t size, char status);
  // The first block at or after pos whose status is st, clipped so that it
  // starts at pos or later; a block of size 0 when there is none.
  Block NextWith(int64_t pos, char st) const;
  // The last block that ends at or before end with status st, clipped to
  // end; size 0 when there is none.
  Block PrevWith(int64_t end, char st) const;
  // The status at a byte position ('?' outside the map).
  char StatusAt(int64_t pos) const;
  Totals Sum() const;
  // Makes the status line agree with the blocks: a phase later than the
  // first one that still has work (a map saying "finished" over areas not
  // tried yet, or a phase this program does not run) goes back to that
  // phase, from its start.
  void Settle();

  // Where the copy was and in which phase (the status line).
  int64_t curPos = 0;
  char curStatus = kUntried;
  int curPass = 1;

 private:
  using tree = std::map<int64_t, Block>;  // by position
  tree::const_iterator holding(int64_t pos) const;  // the block holding pos
  void count(const Block& b, int64_t sign);
  int64_t size_ = 0;
  tree blocks_;
  Totals totals_;
};

// The longest mapfile text that Parse accepts, and the most blocks.
inline constexpr size_t kMaxMapText = 64u << 20;
inline constexpr size_t kMaxBlocks = 4u << 20;

// Reads a mapfile. Blocks must be sorted and must not overlap; gaps between
// them, and the part after the last one up to size, are untried. size is the
// size of the source; a block reaching past it is an error. Without a
// status line or with a malformed line, the error names the line.
base::Result<Map> Parse(std::string_view text, int64_t size);

// The mapfile text: the comment lines given (each written after "# "), the
// status line and the blocks.
std::string Format(const Map& m, const std::vector<std::string>& comments);

// The ddrescue-style comment that names the phase of a current status.
std::string PhaseComment(char curStatus, int pass);

}  // namespace imaging
