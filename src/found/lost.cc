/*
 * Builds the backslash-separated folder name for an unreachable folder's number.
 */
#include "found/lost.h"

namespace found {

std::string LostFolder(int64_t n) { return "Lost folders\\Folder " + std::to_string(n); }

}  // namespace found
