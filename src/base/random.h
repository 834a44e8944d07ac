// Bytes from the operating system's secure random source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.h"

namespace base {

// Fills n bytes at out; an error when the system has no secure source.
Error SecureRandom(uint8_t* out, size_t n);

}  // namespace base
