#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "cli/cli.h"
#include "cli/signals.h"

namespace cli {

namespace {

// The console's stop events, counted by its handler thread and waited for
// through an event.
std::atomic<int> pending{0};
HANDLE arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);

BOOL WINAPI onConsole(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  pending++;
  SetEvent(arrived);
  return TRUE;
}

}  // namespace

StopSignals::StopSignals() { SetConsoleCtrlHandler(onConsole, TRUE); }

StopSignals::~StopSignals() { SetConsoleCtrlHandler(onConsole, FALSE); }

bool StopSignals::Wait(std::chrono::milliseconds wait) {
  WaitForSingleObject(arrived, DWORD(wait.count()));
  count_ += pending.exchange(0);
  if (count_ >= 2) {
    // The first event stops the work cleanly; a second one means now.
    std::fputs("\nvelmarine-recovery: stopped at once\n", stderr);
    std::_Exit(kInterrupted);
  }
  return count_ > 0;
}

}  // namespace cli
