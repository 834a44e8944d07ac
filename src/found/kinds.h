// Extensions, kinds and the system-file rules.
#pragma once

#include <string>
#include <string_view>

#include "found/file.h"

namespace found {

// The extension after the last dot (not looking past the last '/' or ':'),
// in lower case; empty when there is none, it is empty or longer than 8
// bytes.
std::string ExtOf(std::string_view name);
// The kind of a lower-case extension; Other for any extension not listed.
Kind KindOf(std::string_view ext);
// Whether a file belongs to Windows, programs or caches rather than the user.
bool IsSystem(std::string_view dir, std::string_view name);
// The same with the name's extension (ExtOf) already at hand.
bool IsSystem(std::string_view dir, std::string_view name, std::string_view ext);

}  // namespace found
