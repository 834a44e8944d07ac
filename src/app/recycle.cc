// The files still in a drive's Recycle Bin, listed before its scan starts.
#include "app/app.h"

namespace app {

std::vector<found::File> App::recycleFiles(const vol::Drive& d, size_t limit) {
  std::string root = env.PF->RecycleBinRoot(d);
  if (root.empty() || limit == 0) return {};
  // The Recycle Bin reader is not part of this build yet: the scan then
  // finds these files among the file system's own records only.
  return {};
}

}  // namespace app
