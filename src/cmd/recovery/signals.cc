#include "cmd/recovery/signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

namespace recovery {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void WatchStopSignals(std::function<void(const char*)> onStop) {
  // Detached: it may still wait when the process ends, which is harmless.
  std::thread([onStop = std::move(onStop)] {
    sigset_t set = stopSignals();
    int sig = 0;
    if (sigwait(&set, &sig) == 0) onStop(sig == SIGINT ? "SIGINT" : "SIGTERM");
  }).detach();
}

void ExitOnStopSignals(int code) {
  WatchStopSignals([code](const char*) { std::_Exit(code); });
}

}  // namespace recovery
