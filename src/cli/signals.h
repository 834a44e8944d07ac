// SIGINT and SIGTERM as a request to stop: blocked in every thread from the
// start (threads inherit the mask), then taken by the main thread's waits.
// On Windows, Ctrl+C, Ctrl+Break and closing the console window.
// A second signal ends the program at once.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

#include <chrono>

namespace cli {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to the time for a stop signal: true when one came now or before.
  bool Wait(std::chrono::milliseconds wait);
  bool Stopped() const { return count_ > 0; }

 private:
#ifndef _WIN32
  sigset_t set_{};
  sigset_t old_{};
#endif
  int count_ = 0;
};

}  // namespace cli
