// The command line: subcommands of the program's own executable that drive
// the same core as the page (drive list, scan, filters, recovery job) without
// a window or a server. main() hands its arguments here first.
#pragma once

#include <optional>

namespace cli {

// Exit codes a script can check.
inline constexpr int kOK = 0;          // every chosen file recovered intact
inline constexpr int kIncomplete = 1;  // some files damaged or failed
inline constexpr int kUsage = 2;       // bad usage
inline constexpr int kSource = 3;      // the source could not be read
inline constexpr int kInterrupted = 130;  // stopped by SIGINT or SIGTERM (128 + SIGINT)

// Runs the subcommand that argv[1] names and returns its exit code; nothing
// when argv[1] names no subcommand (the program then starts its window).
std::optional<int> Main(int argc, char** argv);

}  // namespace cli
