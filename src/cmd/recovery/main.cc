// velmarine-recovery: the desktop program. Serves its page on 127.0.0.1,
// prints the page address and shows the page in its own window until the
// window is closed (see start.h).
//
//   velmarine-recovery [--demo] [--image DISK.img ...]
#include <iostream>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "cmd/recovery/options.h"
#include "cmd/recovery/start.h"

int main(int argc, char** argv) {
  // A subcommand runs without the window (drives, list, recover, image).
  if (std::optional<int> code = cli::Main(argc, argv)) return *code;
  recovery::Options opts;
  std::string err;
  if (!recovery::ParseArgs(argc, argv, opts, err)) {
    std::cerr << err << std::endl;
    return 2;
  }
  return recovery::RunProgram(opts, argc, argv);
}
