// Reading a mapfile written by this program or by GNU ddrescue.
#include <cctype>

#include "imaging/map.h"

namespace imaging {

namespace {

bool blockStatus(char c) {
  return c == kUntried || c == kUntrimmed || c == kUnscraped || c == kBad || c == kCopied;
}
// 'F' and 'G' are accepted on the status line only, never for a block.
bool phaseStatus(char c) { return blockStatus(c) || c == 'F' || c == 'G'; }

// Splits a line at white space.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  // At most 8 fields are split out: a longer line still has too many for both line kinds and fails
  // below.
  while (i < line.size() && out.size() < 8) {
    while (i < line.size() && std::isspace(uint8_t(line[i]))) i++;
    size_t start = i;
    while (i < line.size() && !std::isspace(uint8_t(line[i]))) i++;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A non-negative C-style integer ("0x1F", "017", "42") that fits in 63 bits.
bool number(std::string_view s, int64_t& out) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  // An empty digit string fails, as does "0x" alone: it takes the octal branch and 'x' is no
  // digit.
  if (s.empty() || s.size() > 64) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    if (d >= base) return false;
    // Refuses a digit before v passes INT64_MAX: base 10 with v 922337203685477580 allows d 7
    // (exactly INT64_MAX) but not 8.
    if (v > (uint64_t(INT64_MAX) - uint64_t(d)) / uint64_t(base)) return false;
    v = v * uint64_t(base) + uint64_t(d);
  }
  out = int64_t(v);
  return true;
}

base::Error lineError(size_t n, const std::string& what) {
  return base::Error("the map is damaged at line " + std::to_string(n) + ": " + what);
}

}  // namespace

base::Result<Map> Parse(std::string_view text, int64_t size) {
  if (size < 0) return base::Error("the map's drive size is negative");
  if (text.size() > kMaxMapText) return base::Error("the map is too large");
  // Starts as one untried block over the whole size, and each block line is Set over it, so gaps
  // and the tail stay untried.
  Map m(size);
  bool haveStatus = false;
  int64_t next = 0;  // where the next block may start
  size_t blocks = 0;
  size_t lineNo = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is taken whole; a trailing newline adds no empty line.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    lineNo++;
    std::vector<std::string_view> f = fields(line);
    // Blank and comment lines still advance lineNo, so errors name the right line; the first other
    // line must be the status line.
    if (f.empty() || f[0][0] == '#') continue;
    if (!haveStatus) {
      int64_t pos = 0, pass = 1;
      // The pass limit keeps the int conversion below in range.
      if (f.size() < 2 || f.size() > 3 || !number(f[0], pos) || f[1].size() != 1 ||
          !phaseStatus(f[1][0]) || (f.size() == 3 && (!number(f[2], pass) || pass < 1 || pass > 1000000)))
        return lineError(lineNo, "expected the current position and status");
      m.curPos = pos;
      m.curStatus = f[1][0];
      m.curPass = int(pass);
      haveStatus = true;
      continue;
    }
    int64_t pos = 0, len = 0;
    if (f.size() != 3 || !number(f[0], pos) || !number(f[1], len) || f[2].size() != 1 ||
        !blockStatus(f[2][0]))
      return lineError(lineNo, "expected a position, a size and a status");
    if (len == 0) return lineError(lineNo, "a block of size 0");
    // next is the end of the previous block, so touching blocks pass and overlaps fail.
    if (pos < next) return lineError(lineNo, "blocks out of order or overlapping");
    // len > size - pos is checked so that pos + len cannot overflow.
    if (pos > size || len > size - pos) return lineError(lineNo, "a block reaches past the end of the drive");
    if (++blocks > kMaxBlocks) return base::Error("the map has too many blocks");
    m.Set(pos, len, f[2][0]);
    next = pos + len;
  }
  if (!haveStatus) return base::Error("the map has no status line");
  return m;
}

}  // namespace imaging
