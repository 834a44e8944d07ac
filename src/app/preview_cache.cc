/*
 * Keeps previews for one scan behind one lock. Get and Put first compare their scan with the one
 * served, so work for an old scan is ignored.
 */
#include "app/preview_cache.h"

#include "preview/preview.h"

namespace app {

void PreviewCache::Reset(const scan::Scan* s) {
  std::lock_guard lock(mu_);
  scan_ = s;
  previews_.clear();
  order_.clear();
  status_.clear();
}

PreviewCache::PreviewPtr PreviewCache::Get(const scan::Scan* s, int64_t id) const {
  std::lock_guard lock(mu_);
  if (s != scan_) return nullptr;
  auto it = previews_.find(id);
  return it == previews_.end() ? nullptr : it->second;
}

void PreviewCache::Put(const scan::Scan* s, int64_t id, PreviewPtr p) {
  std::lock_guard lock(mu_);
  if (s != scan_) return;
  // Statuses sit apart from previews, so eviction does not lose them.
  if (p->Status == "damaged" || p->Status == "erased") status_[id] = p->Status;
  auto [it, added] = previews_.insert_or_assign(id, std::move(p));
  // A replaced id keeps its old place in the order.
  if (added) order_.push_back(id);
  while (order_.size() > capacity_) {
    previews_.erase(order_.front());
    order_.pop_front();
  }
}

std::string PreviewCache::Status(int64_t id) const {
  std::lock_guard lock(mu_);
  auto it = status_.find(id);
  return it == status_.end() ? std::string() : it->second;
}

}  // namespace app
