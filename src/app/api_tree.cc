// The folder tree of the current scan's matching files, with the counts per
// kind and per source for the side panel.
#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <unordered_map>

#include "app/filter.h"
#include "base/text.h"
#include "scan/scan.h"

namespace app {

namespace {

struct node {
  std::string name;  // last part of the path; empty for the root
  std::string path;  // as files give it in "dir"; empty for the root
  int64_t count = 0;  // matching files directly here
  int64_t total = 0;  // matching files here and below
  node* parent = nullptr;
  std::vector<node*> children;
};

class tree {
 public:
  tree() { index_[""] = &nodes_.emplace_back(); }
  node* root() { return index_[""]; }

  // The node of a file's folder. Files of one folder share one copy of its
  // text, so the copy's address finds the node without hashing the path.
  node* of(const base::Text& dir) {
    if (auto it = byCopy_.find(dir.data()); it != byCopy_.end()) return it->second;
    node* n = of(dir.str());
    byCopy_[dir.data()] = n;
    return n;
  }

  // The node of a folder path, made with its missing parents.
  node* of(const std::string& path) {
    if (auto it = index_.find(path); it != index_.end()) return it->second;
    size_t cut = path.rfind('\\');
    node* parent = of(cut == std::string::npos ? std::string() : path.substr(0, cut));
    node& n = nodes_.emplace_back();
    n.name = cut == std::string::npos ? path : path.substr(cut + 1);
    n.path = path;
    n.parent = parent;
    parent->children.push_back(&n);
    index_[path] = &n;
    return &n;
  }

 private:
  std::deque<node> nodes_;  // stable addresses
  std::unordered_map<std::string, node*> index_;
  std::unordered_map<const char*, node*> byCopy_;
};

// Each node's total: its own count and its subfolders' totals.
int64_t sumTotals(node* n) {
  n->total = n->count;
  for (node* c : n->children) n->total += sumTotals(c);
  return n->total;
}

// Found-by-content folders go last, lost folders just before them.
int group(const node* n) {
  if (n->path.starts_with("Deep scan")) return 2;
  if (n->path.starts_with("Lost folders")) return 1;
  return 0;
}

nlohmann::json toJSON(node* n) {
  std::vector<std::pair<std::pair<int, std::string>, node*>> keyed;
  for (node* c : n->children) keyed.push_back({{group(c), lowerText(c->name)}, c});
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  nlohmann::json j = {{"name", n->name}, {"path", n->path}, {"count", n->count}, {"total", n->total}};
  if (!keyed.empty()) {
    nlohmann::json kids = nlohmann::json::array();
    for (auto& [key, c] : keyed) kids.push_back(toJSON(c));
    j["children"] = std::move(kids);
  }
  return j;
}

}  // namespace

Answer App::apiTree(Request& r) {
  std::shared_ptr<scan::Scan> s = curScan();
  if (!s) return base::Error("no scan");
  scan::FilesView fv = s->Files();
  filter f = filterOf(r, base::Time::Now());
  filter all = f;
  all.view = filter::by::all;

  tree t;
  std::array<int64_t, 256> perKind{}, perSource{};
  int64_t allCount = 0, hidden = 0;
  for (const found::File& file : fv.list) {
    if (file.System) hidden++;
    if (match(all, file, false)) {
      perKind[size_t(file.Kind)]++;
      found::Source src = file.Source == found::Source::RecycleEmpty ? found::Source::Recycle : file.Source;
      perSource[size_t(src)]++;
      allCount++;
    }
    if (match(f, file, false)) t.of(file.Dir)->count++;
  }
  sumTotals(t.root());
  if (f.system) hidden = 0;
  std::map<std::string, int64_t> kinds, sources;
  for (size_t k = 0; k < perKind.size(); k++)
    if (perKind[k]) kinds[std::string(found::TextOf(found::Kind(k)))] = perKind[k];
  for (size_t k = 0; k < perSource.size(); k++)
    if (perSource[k]) sources[std::string(found::TextOf(found::Source(k)))] = perSource[k];
  return nlohmann::json{{"tree", toJSON(t.root())},
                        {"kinds", kinds},
                        {"sources", sources},
                        {"all", allCount},
                        {"hidden", hidden}};
}

}  // namespace app
