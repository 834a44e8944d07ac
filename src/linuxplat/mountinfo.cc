/*
 * Reads the process's mount table and finds where a block device is mounted. ReadMountinfo reads
 * at most about 64 MiB, and ParseMountinfo splits each line on white space, finds the "-" that
 * ends the optional fields, and undoes octal escapes in names. MountOf matches a mount by its
 * device number, or by a source that names the same block device. It prefers a mount of the whole
 * file system over one of a sub-folder.
 */
#include "linuxplat/mountinfo.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace linuxplat {

namespace {

constexpr size_t kMaxLines = 100'000;
constexpr size_t kMaxFileBytes = 64 << 20;

// Undoes the kernel's octal escapes (\040 for a blank, \011, \012, \134).
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // A leading digit of 0 to 3 keeps the value within a byte. For example, \040 gives 0*64 + 4*8
    // + 0 = 32, a blank.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string f;
  while (in >> f && out.size() < 64) out.push_back(f);
  return out;
}

// Whether a mount's source names the block device at devPath.
bool sourceIs(const std::string& source, const std::string& devPath) {
  if (source.empty() || source[0] != '/' || devPath.empty()) return false;
  if (source == devPath) return true;
  struct stat a {}, b {};
  if (stat(source.c_str(), &a) != 0 || stat(devPath.c_str(), &b) != 0) return false;
  // Two block device nodes with different paths match when they share a device number.
  if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode)) return a.st_rdev == b.st_rdev;
  std::error_code ec;
  return std::filesystem::equivalent(source, devPath, ec);
}

}  // namespace

std::vector<Mount> ParseMountinfo(const std::string& text) {
  std::vector<Mount> out;
  std::istringstream in(text);
  std::string line;
  for (size_t n = 0; n < kMaxLines && std::getline(in, line); n++) {
    std::vector<std::string> f = fields(line);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    size_t sep = 6;
    while (sep < f.size() && f[sep] != "-") sep++;
    // A line needs the six fixed fields plus a type and a source after the separator.
    if (f.size() < 7 || sep + 2 >= f.size()) continue;
    if (f[2].find(':') == std::string::npos) continue;
    Mount m;
    m.dev = f[2];
    m.root = unescape(f[3]);
    m.mountPoint = unescape(f[4]);
    m.options = f[5];
    m.fsType = unescape(f[sep + 1]);
    m.source = unescape(f[sep + 2]);
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<Mount> ReadMountinfo(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  std::string text;
  char buf[65536];
  // gcount picks up the last short read. Reading stops once the text passes 64 MiB.
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    text.append(buf, size_t(f.gcount()));
    if (text.size() > kMaxFileBytes) break;
  }
  return ParseMountinfo(text);
}

const Mount* MountOf(const std::vector<Mount>& mounts, const std::string& dev, const std::string& devPath) {
  const Mount* sub = nullptr;
  for (const Mount& m : mounts) {
    // Device numbers with major 0 name no block device of their own, so such mounts match only
    // through their source.
    bool byDev = !dev.empty() && m.dev == dev && dev.rfind("0:", 0) != 0;
    if (!byDev && !sourceIs(m.source, devPath)) continue;
    if (m.root == "/") return &m;
    if (!sub) sub = &m;
  }
  return sub;
}

}  // namespace linuxplat
