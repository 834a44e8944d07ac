/*
 * Checks descriptor 2 for a terminal and its width, falling back to 80 when the query fails or
 * reports 10 columns or fewer.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/progress.h"

namespace cli {

bool ErrIsTerminal() { return ::isatty(2) == 1; }

size_t TerminalWidth() {
  struct winsize ws {};
  if (::ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
  return 80;
}

}  // namespace cli
