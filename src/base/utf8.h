// UTF-8 validation shared by everything that shows or writes names and texts
// taken from disks.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes
// there are not one (stray continuation bytes, overlong forms, surrogates,
// code points past U+10FFFF, a sequence cut short).
size_t Utf8SeqLen(std::string_view s, size_t i);

}  // namespace base
