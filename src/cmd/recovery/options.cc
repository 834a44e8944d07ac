#include "cmd/recovery/options.h"

namespace recovery {

bool ParseArgs(int argc, char** argv, Options& o, std::string& err) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--image" && i + 1 < argc) {
      o.images.push_back(argv[++i]);
    } else if (a.starts_with("--image=") && a.size() > 8) {
      o.images.push_back(a.substr(8));
    } else if (a == "--demo") {
      o.demo = true;
    } else {
      err = "unknown argument: " + a + "\n" + kUsage;
      return false;
    }
  }
  return true;
}

}  // namespace recovery
