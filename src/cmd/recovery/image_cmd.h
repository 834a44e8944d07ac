// velmarine-recovery image SOURCE DEST: copies a drive (or an image file)
// into an image file with its map beside it, continuing an earlier copy to
// the same file, with a progress bar on a terminal.
#pragma once

#include <string>

namespace imagecmd {

// Exit codes: 0 every byte was read, 1 some stayed unreadable (or the copy
// could not go on), 2 bad usage or a target that cannot be used, 3 the
// source could not be read, 130 stopped by Ctrl-C (the map lets it go on).
int Run(const std::string& source, const std::string& dest);

// The whole subcommand from the arguments after "image" (with --help).
int Main(int argc, char** argv);

}  // namespace imagecmd
