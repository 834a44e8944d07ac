/*
 * Draws the one-line progress bar on standard error and formats byte counts. BarLine builds the
 * plain text. Show adds a carriage return and an erase-line sequence, writes the line and marks it
 * drawn, so Clear only erases a line it drew. A Bar that is off writes nothing.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

constexpr size_t kBarCells = 24;

// Cuts a UTF-8 text to at most n code points.
std::string cutTo(std::string s, size_t n) {
  size_t points = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if ((uint8_t(s[i]) & 0xC0) == 0x80) continue;
    // Only lead bytes are counted, so the cut falls just before code point n+1 and never inside
    // one. For example, n=2 on "aéb" returns at i=3, giving "aé".
    if (points++ == n) return s.substr(0, i);
  }
  return s;
}

}  // namespace

Bar::Bar() : on_(ErrIsTerminal()) {}

std::string BarLine(std::string_view label, int64_t done, int64_t total, std::string_view tail,
                    size_t width) {
  std::string line(label);
  if (total > 0) {
    int64_t d = std::clamp<int64_t>(done, 0, total);
    // Clamping keeps the bar inside its 24 cells when done is below zero or above total. For
    // example, done 50 of total 200 gives 6 cells and 25%.
    size_t full = size_t(double(d) / double(total) * double(kBarCells));
    int pct = int(double(d) * 100.0 / double(total));
    char p[16];
    std::snprintf(p, sizeof p, "%3d%%", pct);
    line += " [" + std::string(full, '#') + std::string(kBarCells - full, '-') + "] " + p;
  }
  if (!tail.empty()) line += "  " + std::string(tail);
  // One column is left unused, so a line as wide as the terminal does not wrap. A width of 0 or 1
  // is used as it is.
  return cutTo(line, width > 1 ? width - 1 : width);
}

void Bar::Show(std::string_view label, int64_t done, int64_t total, std::string_view tail) {
  if (!on_) return;
  std::string line = "\r\033[K" + BarLine(label, done, total, tail, TerminalWidth());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

// This only erases when something was drawn, so the destructor of a bar that never showed writes
// nothing.
void Bar::Clear() {
  if (!on_ || !drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

std::string SizeText(int64_t bytes) {
  if (bytes < 0) return "?";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  static const char* units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double v = double(bytes);
  int u = -1;
  // Divides by 1000 until below 1000, stopping at EB. For example, 1,500,000,000 ends at 1.5 with
  // u=2 and gives "1.5 GB", while 120,000,000 gives "120 MB" because values of 10 or more drop the
  // decimal.
  while (v >= 1000 && u < 5) {
    v /= 1000;
    u++;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, units[u]);
  return buf;
}

}  // namespace cli
