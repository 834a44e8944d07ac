// Containment of unexpected failures: the description of a caught exception
// and the call stack for the log line.
#pragma once

#include <exception>
#include <string>

namespace app {

// The call stack of the calling thread, one frame a line.
std::string callStack();
// What a caught exception says ("unknown exception" for a non-standard one).
std::string describe(std::exception_ptr e);

}  // namespace app
