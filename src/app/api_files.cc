// The file list of the current scan: one sorted page, and all matching ids.
#include <algorithm>

#include "app/filter.h"
#include "scan/scan.h"

namespace app {

namespace {

constexpr int64_t kDefaultLimit = 200;
constexpr int64_t kMaxLimit = 1000;

// A chance's place when sorting: a higher rank sorts as smaller.
int chanceRank(found::Chance c) {
  switch (c) {
    case found::Chance::Unknown: return 1;
    case found::Chance::Partial: return 2;
    case found::Chance::Lost: return 3;
    default: return 0;
  }
}

// Puts the files of positions [0, upto) in their sorted order by the
// request's key; equal keys keep the list order in both directions. Keys are
// made once per file, and only the leading part is fully sorted, so the
// first pages of a million files need no full sort. Positions from upto on
// keep their old files, so the list as a whole may repeat or miss some.
void sortFiles(std::vector<const found::File*>& files, const std::string& by, bool asc, size_t upto) {
  auto sortBy = [&](auto key) {
    using K = decltype(key(*files[0]));
    struct item {
      K key;
      size_t at;  // place in the list: the tie-breaker that keeps the sort stable
      const found::File* f;
    };
    std::vector<item> keyed;
    keyed.reserve(files.size());
    for (size_t i = 0; i < files.size(); i++) keyed.push_back({key(*files[i]), i, files[i]});
    auto less = [asc](const item& a, const item& b) {
      if (a.key < b.key) return asc;
      if (b.key < a.key) return !asc;
      return a.at < b.at;
    };
    if (upto >= keyed.size())
      std::sort(keyed.begin(), keyed.end(), less);
    else
      std::partial_sort(keyed.begin(), keyed.begin() + std::ptrdiff_t(upto), keyed.end(), less);
    for (size_t i = 0; i < std::min(upto, files.size()); i++) files[i] = keyed[i].f;
  };
  if (files.empty() || upto == 0) return;
  if (by == "name")
    sortBy([](const found::File& f) { return lowerText(f.Name); });
  else if (by == "size")
    sortBy([](const found::File& f) { return f.Size; });
  else if (by == "chance")
    sortBy([](const found::File& f) { return -chanceRank(f.Chance); });
  else if (by == "folder")
    sortBy([](const found::File& f) { return lowerText(f.Path()); });
  else
    sortBy([](const found::File& f) { return f.Modified; });
}

}  // namespace

base::Result<std::vector<const found::File*>> App::matching(const Request& r,
                                                           std::shared_ptr<scan::Scan>& s,
                                                           scan::FilesView& fv) {
  s = curScan();
  if (!s) return base::Error("no scan");
  fv = s->Files();
  filter f = filterOf(r, base::Time::Now());
  std::vector<const found::File*> out;
  for (const found::File& file : fv.list)
    if (match(f, file, true)) out.push_back(&file);
  return out;
}

nlohmann::json App::views(const std::vector<const found::File*>& files) {
  nlohmann::json out = nlohmann::json::array();
  for (const found::File* f : files) {
    nlohmann::json v = *f;
    if (std::string st = previews_.Status(f->ID); !st.empty()) v["status"] = std::move(st);
    out.push_back(std::move(v));
  }
  return out;
}

Answer App::apiFiles(Request& r) {
  std::shared_ptr<scan::Scan> s;
  scan::FilesView fv;
  base::Result<std::vector<const found::File*>> got = matching(r, s, fv);
  if (!got) return got.error();
  std::vector<const found::File*>& files = *got;
  int64_t limit = atoiOrZero(r.Param("limit"));
  if (limit < 1 || limit > kMaxLimit) limit = kDefaultLimit;
  int64_t total = int64_t(files.size());
  int64_t offset = std::clamp<int64_t>(atoiOrZero(r.Param("offset")), 0, total);
  int64_t end = offset + std::min(limit, total - offset);
  // Summed before sorting: the partial sort leaves only the page's part of
  // the list in order, the rest of it unreliable.
  int64_t bytes = 0;
  for (const found::File* f : files) bytes += f->Size;
  sortFiles(files, r.Param("sort"), r.Param("dir") == "asc", size_t(end));
  std::vector<const found::File*> page(files.begin() + offset, files.begin() + end);
  return nlohmann::json{{"total", total}, {"bytes", bytes}, {"files", views(page)}};
}

Answer App::apiIDs(Request& r) {
  std::shared_ptr<scan::Scan> s;
  scan::FilesView fv;
  base::Result<std::vector<const found::File*>> got = matching(r, s, fv);
  if (!got) return got.error();
  std::vector<int64_t> ids;
  ids.reserve(got->size());
  int64_t bytes = 0;
  for (const found::File* f : *got) {
    ids.push_back(f->ID);
    bytes += f->Size;
  }
  return nlohmann::json{{"ids", ids}, {"bytes", bytes}};
}

}  // namespace app
