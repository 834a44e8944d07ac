#include "recyclebin/recyclebin.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "ntfs/recycle_i.h"
#include "recyclebin/host_file.h"

namespace recyclebin {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMaxRecord = 65536;

// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  // An error ends the loop early; the names gathered before it are kept and sorted.
  for (; !ec && it != end; it.increment(ec)) out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

found::File item(const std::string& host, const std::string& dir, const std::string& name,
                 const HostEntry& st, base::Time deleted) {
  found::File f;
  f.Name = name;
  f.Dir = dir;
  f.Size = st.size;
  f.Modified = st.modified;
  f.Deleted = deleted;
  f.Source = found::Source::Recycle;
  f.Chance = found::Chance::Good;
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
    if (st->kind == HostEntry::Dir)
      WalkFolder(p, join(base, name), deleted, limit, out);
    else if (st->kind == HostEntry::File)
      out.push_back(item(p, base, name, *st, deleted));
  }
}

// The items of one user's folder.
void ListUser(const std::string& dir, size_t limit, std::vector<found::File>& out) {
  for (const std::string& name : Names(dir)) {
    if (name.size() <= 7 || name[0] != '$' || (name[1] != 'I' && name[1] != 'i')) continue;
    std::string index = dir + "/" + name;
    auto ist = Examine(index);
    // The size test skips large records without reading them; ReadHostFile's own limit still holds
    // if the file grows in between.
    if (!ist || ist->kind != HostEntry::File || ist->size > kMaxRecord) continue;
    auto bytes = ReadHostFile(index, kMaxRecord);
    if (!bytes) continue;
    auto rec = ntfs::ParseRecycleI(*bytes);
    if (!rec) continue;
    auto [folder, former] = split(rec->path);
    std::string data = dir + "/$R" + name.substr(2);
    auto dst = Examine(data);
    if (!dst) continue;
    if (dst->kind == HostEntry::File)
      out.push_back(item(data, folder, former, *dst, rec->deleted));
    else if (dst->kind == HostEntry::Dir)
      WalkFolder(data, join(folder, former), rec->deleted, limit, out);
    if (out.size() >= limit) return;
  }
}

}  // namespace

// "C:/Users/a/doc.txt" becomes {"Users\a", "doc.txt"}; "\\srv\share\f" keeps its leading
// backslashes, since its second character is not a colon, and gives {"\\srv\share", "f"}.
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
  // A limit of zero or less gives an empty list, as the size test stops the loop before the first
  // user.
  size_t cap = limit > 0 ? size_t(limit) : 0;
  for (const std::string& user : Names(root)) {
    if (out.size() >= cap) break;
    std::string dir = root + "/" + user;
    auto st = Examine(dir);
    if (st && st->kind == HostEntry::Dir) ListUser(dir, cap, out);
  }
  return out;
}

}  // namespace recyclebin
