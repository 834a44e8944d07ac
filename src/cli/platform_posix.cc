/*
 * Supplies HostPlatform on POSIX builds: a linuxplat::Platform whose options carry the given image
 * paths.
 */
#include "cli/session.h"
#include "linuxplat/platform.h"

namespace cli {

std::shared_ptr<vol::Platform> HostPlatform(std::vector<std::string> images) {
  linuxplat::Options opt;
  opt.images = std::move(images);
  return std::make_shared<linuxplat::Platform>(opt);
}

}  // namespace cli
