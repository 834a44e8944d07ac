#include "ntfs/names.h"

#include <algorithm>

namespace ntfs {

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir).push_back('\\');
  out.append(name);
  return out;
}

std::pair<std::string, std::string> splitPath(std::string_view p) {
  std::string s(p);
  std::replace(s.begin(), s.end(), '/', '\\');
  // "D:\x\y" becomes "x\y".
  if (s.size() > 2 && s[1] == ':' && s[2] == '\\')
    s.erase(0, 3);
  else if (s.starts_with("\\\\"))
    s = "Network" + s.substr(1);
  size_t cut = s.rfind('\\');
  if (cut == std::string::npos) return {std::string(), s};
  return {s.substr(0, cut), s.substr(cut + 1)};
}

bool isRecycleName(std::string_view name, char kind) {
  if (name.size() < 8 || name[0] != '$') return false;
  char k = name[1];
  // XOR with 0x20 flips an ASCII letter's case, so 'R' also matches 'r'.
  if (k != kind && k != char(kind ^ 0x20)) return false;
  std::string_view rest = name.substr(2);
  size_t dot = rest.find('.');
  return dot == std::string_view::npos ? rest.size() == 6 : dot == 6;
}

std::string recycleKey(int64_t parent, std::string_view name) {
  std::string key = std::to_string(parent);
  key.push_back('|');
  // Dropping "$I" or "$R" lets an index record and its data item give the same key.
  for (char c : name.substr(std::min<size_t>(2, name.size())))
    key.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  return key;
}

}  // namespace ntfs
