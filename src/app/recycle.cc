// The files still in a drive's Recycle Bin, listed before its scan starts.
#include "app/app.h"
#include "recyclebin/recyclebin.h"

namespace app {

std::vector<found::File> App::recycleFiles(const vol::Drive& d, size_t limit) {
  std::string root = env.PF->RecycleBinRoot(d);
  if (root.empty() || limit == 0) return {};
  return recyclebin::List(root, int(limit));
}

}  // namespace app
