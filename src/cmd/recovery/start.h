// The program's start-up and orderly end on Linux: the right to read
// drives, one instance, the data folder and log, the platform and the core,
// the server on 127.0.0.1, then the page in the window (or the web browser,
// or only the address without a display) until it is closed.
#pragma once

#include "cmd/recovery/options.h"

namespace recovery {

// The exit code of the program.
int RunProgram(const Options& opts, int argc, char** argv);

}  // namespace recovery
