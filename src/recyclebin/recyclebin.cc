#include "recyclebin/recyclebin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "ntfs/recycle_i.h"

namespace recyclebin {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMaxRecord = 65536;

// What lstat says of a path; nothing when it cannot be examined. Links are
// looked at, never through.
std::optional<struct stat> Examine(const std::string& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The whole record, or nothing when it cannot be read or is too large.
std::optional<std::vector<uint8_t>> ReadRecord(const std::string& p) {
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> b(size_t(kMaxRecord) + 1);
  size_t n = 0;
  while (n < b.size()) {
    ssize_t r = read(fd, b.data() + n, b.size() - n);
    if (r < 0) {
      close(fd);
      return std::nullopt;
    }
    if (r == 0) break;
    n += size_t(r);
  }
  close(fd);
  if (n > size_t(kMaxRecord)) return std::nullopt;
  b.resize(n);
  return b;
}

found::File item(const std::string& host, const std::string& dir, const std::string& name,
                 const struct stat& st, base::Time deleted) {
  found::File f;
  f.Name = name;
  f.Dir = dir;
  f.Size = st.st_size;
  f.Modified = base::Time::FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  f.Deleted = deleted;
  f.Source = "recycle";
  f.Chance = "good";
  f.HostPath = host;
  return f;
}

// Adds the regular files under a deleted folder, in lexical order, placed
// under base (the folder's former path), until the list holds limit files.
void WalkFolder(const std::string& host, const std::string& base, base::Time deleted, size_t limit,
                std::vector<found::File>& out) {
  for (const std::string& name : Names(host)) {
    if (out.size() >= limit) return;
    std::string p = host + "/" + name;
    auto st = Examine(p);
    if (!st) continue;
    if (S_ISDIR(st->st_mode))
      WalkFolder(p, join(base, name), deleted, limit, out);
    else if (S_ISREG(st->st_mode))
      out.push_back(item(p, base, name, *st, deleted));
  }
}

// The items of one user's folder.
void ListUser(const std::string& dir, size_t limit, std::vector<found::File>& out) {
  for (const std::string& name : Names(dir)) {
    if (name.size() <= 7 || name[0] != '$' || (name[1] != 'I' && name[1] != 'i')) continue;
    std::string index = dir + "/" + name;
    auto ist = Examine(index);
    if (!ist || !S_ISREG(ist->st_mode) || ist->st_size > kMaxRecord) continue;
    auto bytes = ReadRecord(index);
    if (!bytes) continue;
    auto rec = ntfs::ParseRecycleI(*bytes);
    if (!rec) continue;
    auto [folder, former] = split(rec->path);
    std::string data = dir + "/$R" + name.substr(2);
    auto dst = Examine(data);
    if (!dst) continue;
    if (S_ISREG(dst->st_mode))
      out.push_back(item(data, folder, former, *dst, rec->deleted));
    else if (S_ISDIR(dst->st_mode))
      WalkFolder(data, join(folder, former), rec->deleted, limit, out);
    if (out.size() >= limit) return;
  }
}

}  // namespace

std::pair<std::string, std::string> split(std::string p) {
  std::replace(p.begin(), p.end(), '/', '\\');
  if (p.size() >= 3 && p[1] == ':' && p[2] == '\\') p.erase(0, 3);
  auto cut = p.rfind('\\');
  if (cut == std::string::npos) return {"", p};
  return {p.substr(0, cut), p.substr(cut + 1)};
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (name.empty()) return dir;
  return dir + "\\" + name;
}

std::vector<found::File> List(const std::string& root, int limit) {
  std::vector<found::File> out;
  size_t cap = limit > 0 ? size_t(limit) : 0;
  for (const std::string& user : Names(root)) {
    if (out.size() >= cap) break;
    std::string dir = root + "/" + user;
    auto st = Examine(dir);
    if (st && S_ISDIR(st->st_mode)) ListUser(dir, cap, out);
  }
  return out;
}

}  // namespace recyclebin
