// The progress bar on standard error, drawn only when it is a terminal:
// scripts and logs get no carriage returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

class Bar {
 public:
  Bar();  // on when standard error is a terminal
  explicit Bar(bool on) : on_(on) {}
  ~Bar() { Clear(); }

  // One line: the label, a bar and percentage when total > 0, then the tail;
  // cut to the terminal's width.
  void Show(std::string_view label, int64_t done, int64_t total, std::string_view tail);
  // Removes the bar so that the next message starts on a clean line.
  void Clear();

 private:
  bool on_ = false;
  bool drawn_ = false;
};

// The line Show draws, without the terminal controls (for tests).
std::string BarLine(std::string_view label, int64_t done, int64_t total, std::string_view tail,
                    size_t width);
// Whether standard error is a terminal that takes the bar's controls, and
// its width in columns (80 when unknown); per system (terminal_*.cc).
bool ErrIsTerminal();
size_t TerminalWidth();

// "1.5 GB", "120 MB", "512 bytes": decimal units, as drives are sold.
std::string SizeText(int64_t bytes);

}  // namespace cli
