// The program's command line.
#pragma once

#include <string>
#include <vector>

namespace recovery {

struct Options {
  std::vector<std::string> images;  // --image PATH, listed as drives in order
  bool demo = false;                // --demo: the sample drive image too
};

inline constexpr const char kUsage[] = "usage: velmarine-recovery [--demo] [--image DISK.img ...]";

// False, with the reason and the usage in err, on an unknown argument.
bool ParseArgs(int argc, char** argv, Options& o, std::string& err);

}  // namespace recovery
