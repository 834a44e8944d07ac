/*
 * Implements StopSignals on POSIX by blocking SIGINT and SIGTERM in the constructing thread and
 * collecting them with sigtimedwait, so no handler ever runs. The destructor restores the previous
 * mask.
 */
#include "cli/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "cli/cli.h"

namespace cli {

StopSignals::StopSignals() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set_, &old_);
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

bool StopSignals::Wait(std::chrono::milliseconds wait) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  struct timespec ts {
    time_t(ns / 1000000000), long(ns % 1000000000)
  };
  // A timeout or an interrupted wait returns -1 and leaves count_ as it was. For example, a 100 ms
  // wait becomes {0, 100000000}.
  int sig = sigtimedwait(&set_, nullptr, &ts);
  if (sig == SIGINT || sig == SIGTERM) {
    // The first signal stops the work cleanly; a second one means now.
    if (++count_ >= 2) {
      static const char msg[] = "\nvelmarine-recovery: stopped at once\n";
      (void)!::write(2, msg, sizeof msg - 1);
      ::_exit(kInterrupted);
    }
  }
  return count_ > 0;
}

}  // namespace cli
