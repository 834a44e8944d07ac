// SIGINT and SIGTERM end the program in order. They are blocked in every
// thread (and unblocked again in programs it starts), and one thread waits
// for them.
#pragma once

#include <functional>

namespace recovery {

// Call before any other thread starts, so that all of them inherit the mask.
void BlockStopSignals();

// Starts the thread that waits for the signals; onStop is called on it
// once, with "SIGINT" or "SIGTERM".
void WatchStopSignals(std::function<void(const char*)> onStop);

// Before the page is served (a box about a failed start is up), the signals
// end the program at once with code: there is no work to stop yet.
void ExitOnStopSignals(int code);

}  // namespace recovery
