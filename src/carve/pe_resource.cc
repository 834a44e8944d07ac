// The version resource. The resource tree has three levels (type, name,
// language); each directory is a 16-byte header (named entries at 12, ID
// entries at 14) followed by 8-byte entries (name or ID, offset). An offset
// with its top bit set leads to a subdirectory; at the last level it leads
// to a 16-byte data entry (address, size, code page, reserved). Offsets count
// from the start of the tree.
#include <algorithm>
#include <string>

#include "base/utf16.h"
#include "carve/pe_internal.h"

namespace carve {

namespace {

constexpr uint32_t kVersionType = 16;
constexpr int kMaxEntries = 4096;
constexpr int64_t kMaxVersionData = 65536;
constexpr int64_t kMinVersionData = 64;
constexpr int kMaxUnits = 200;

bool isSpace(uint32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0;
}

}  // namespace

std::optional<Bytes> versionData(const AtFn& at, int64_t base, const MapFn& map) {
  int64_t dirOff = base;
  for (int level = 0; level < 3; level++) {
    Bytes head = at(dirOff, 16);
    if (head.size() < 16) return std::nullopt;
    const int named = base::U16le(head, 12);
    const int total = named + base::U16le(head, 14);
    if (total < 1 || total > kMaxEntries) return std::nullopt;
    Bytes entries = at(dirOff + 16, int64_t(total) * 8);
    if (entries.size() < size_t(total) * 8) return std::nullopt;
    int pick = 0;
    if (level == 0) {
      pick = -1;
      for (int i = named; i < total && pick < 0; i++)
        if (base::U32le(entries, size_t(i) * 8) == kVersionType) pick = i;
      if (pick < 0) return std::nullopt;
    }
    const uint32_t offset = base::U32le(entries, size_t(pick) * 8 + 4);
    const bool subdirectory = offset & 0x80000000u;
    if (level < 2) {
      if (!subdirectory) return std::nullopt;
      dirOff = base + (offset & 0x7FFFFFFFu);
      continue;
    }
    if (subdirectory) return std::nullopt;
    Bytes data = at(base + offset, 8);
    if (data.size() < 8) return std::nullopt;
    std::optional<int64_t> file = map(base::U32le(data, 0));
    if (!file) return std::nullopt;
    const int64_t size = std::min<int64_t>(base::U32le(data, 4), kMaxVersionData);
    if (size < kMinVersionData) return std::nullopt;
    Bytes v = at(*file, size);
    if (int64_t(v.size()) < size) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// A String entry of the version resource: length (16-bit), value length,
// type, the key in UTF-16LE with a NUL, padding to 4 bytes, the value.
std::string verString(base::ByteSpan data, std::string_view key) {
  std::string pattern;
  for (char c : key) pattern += {c, '\0'};
  pattern += {'\0', '\0'};
  auto hit = std::search(data.begin(), data.end(), pattern.begin(), pattern.end(),
                         [](uint8_t a, char b) { return a == uint8_t(b); });
  if (hit == data.end()) return {};
  const size_t i = size_t(hit - data.begin());
  if (i < 6 || i % 2 != 0) return {};
  const size_t blockEnd = std::min(i - 6 + base::U16le(data, i - 6), data.size());
  size_t p = (i + pattern.size() + 3) / 4 * 4;

  std::string out;
  bool space = false;
  for (int units = 0; units < kMaxUnits && p + 2 <= blockEnd; units++, p += 2) {
    uint32_t c = base::U16le(data, p);
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && p + 4 <= blockEnd && units + 1 < kMaxUnits) {
      uint32_t lo = base::U16le(data, p + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        p += 2;
        units++;
      }
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // an unpaired surrogate
    if (isSpace(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    base::AppendUtf8(out, c);
  }
  return out;
}

}  // namespace carve
