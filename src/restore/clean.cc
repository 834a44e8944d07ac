#include "restore/clean.h"

#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace restore {

NameParts SplitExt(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

namespace {

constexpr std::array<std::string_view, 4> kReserved = {"CON", "PRN", "AUX", "NUL"};

bool Forbidden(unsigned char c) {
  return c < 32 || std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos;
}

// The characters that reorder the text around them when it is shown
// (U+202A-U+202E, U+2066-U+2069): "\u202Etxt.exe" would read as "exe.txt".
bool Bidi(std::string_view seq) {
  if (seq.size() != 3 || uint8_t(seq[0]) != 0xE2) return false;
  uint8_t b1 = uint8_t(seq[1]), b2 = uint8_t(seq[2]);
  return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

void TrimEnd(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  if (s.empty()) s = "_";
}

// Drops a multi-byte character that a cut left incomplete at the end.
void DropBrokenTail(std::string& s) {
  size_t start = s.size();
  for (size_t k = 0; k < 4 && start > 0; k++) {
    start--;
    if (((unsigned char)s[start] & 0xC0) != 0x80) break;
  }
  if (start < s.size() && base::Utf8SeqLen(s, start) != s.size() - start) s.resize(start);
}

bool IsDeviceName(std::string_view stem) {
  std::string up(stem);
  for (char& c : up) c = char(std::toupper((unsigned char)c));
  if (std::find(kReserved.begin(), kReserved.end(), up) != kReserved.end()) return true;
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '0' &&
         up[3] <= '9';
}

// Cuts a name over 240 bytes, keeping an extension of at most 20 bytes.
std::string Shorten(std::string out) {
  if (out.size() <= kMaxName) return out;
  std::string ext = SplitExt(out).ext;
  if (ext.size() > kMaxKeptExt) ext.clear();
  out.resize(kMaxName - ext.size());
  DropBrokenTail(out);
  // Without an extension after it, the cut may end in a dot or a space,
  // which Windows would drop silently.
  if (ext.empty()) TrimEnd(out);
  return out + ext;
}

}  // namespace

std::string Clean(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    size_t n = base::Utf8SeqLen(name, i);
    if (n == 0 || (n == 1 && Forbidden((unsigned char)name[i]))) {
      out += '_';
      i++;
      continue;
    }
    if (Bidi(name.substr(i, n))) {
      out += '_';
      i += n;
      continue;
    }
    out.append(name.substr(i, n));
    i += n;
  }
  TrimEnd(out);

  if (IsDeviceName(SplitExt(out).base)) out.insert(0, "_");
  out = Shorten(std::move(out));
  // Dropping a long extension can leave a device name as the new stem
  // ("CON.x…" once cut); the "_" in front settles it for good.
  if (IsDeviceName(SplitExt(out).base)) out = Shorten("_" + out);
  return out;
}

}  // namespace restore
