/*
 * Supplies HostPlatform on Windows: a winplat::Platform built from a default-constructed
 * base::LogFn and the image paths.
 */
#include "cli/session.h"
#include "winplat/platform.h"

namespace cli {

std::shared_ptr<vol::Platform> HostPlatform(std::vector<std::string> images) {
  return std::make_shared<winplat::Platform>(base::LogFn(), std::move(images));
}

}  // namespace cli
