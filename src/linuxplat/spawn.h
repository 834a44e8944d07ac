// Running a helper program (xdg-open, zenity, kdialog, pkexec) directly,
// never through a shell, so that a path is always one argument.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace linuxplat {

struct Finished {
  bool exited = false;  // false: still running when the wait ended
  int code = -1;        // exit status, or 128 + signal
  std::string out;      // standard output, when captured
};

// Starts argv[0] (looked up in PATH) with standard input from /dev/null.
// Waits at most wait (forever when none); a program still running then is
// left to run and reaped in the background. Once *cancel turns true the
// program is ended (SIGTERM, then SIGKILL when it lingers) and reaped.
base::Result<Finished> RunProgram(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> wait,
                                  bool captureOutput, const std::atomic<bool>* cancel = nullptr);

// The program's full path when it is in PATH, else empty.
std::string FindProgram(const std::string& name);

// Whether a graphical display is there (X11 or Wayland).
bool HasDisplay();

}  // namespace linuxplat
