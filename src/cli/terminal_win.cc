#include <windows.h>

#include "cli/progress.h"

namespace cli {

bool ErrIsTerminal() {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return false;
  // The bar's line controls are escape sequences, which the console
  // understands once asked to (Windows 10 and later).
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
         SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

size_t TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    int cols = info.srWindow.Right - info.srWindow.Left + 1;
    if (cols > 10) return size_t(cols);
  }
  return 80;
}

}  // namespace cli
