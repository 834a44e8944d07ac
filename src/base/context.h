// Cancellation: a std::stop_token passed down; long loops test it at a
// fixed grain and end with base::Cancelled().
#pragma once

#include <stop_token>

#include "base/error.h"

namespace base {

using Context = std::stop_token;

inline bool Done(const Context& ctx) { return ctx.stop_requested(); }
// The cancellation error when the context is done, else no error.
inline Error Check(const Context& ctx) { return ctx.stop_requested() ? Cancelled() : Error(); }

}  // namespace base
