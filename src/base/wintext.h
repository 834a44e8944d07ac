// Text at the Win32 boundary (Windows only): the program's UTF-8 to the
// system's UTF-16 and back, and the system's messages for error codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// The system's text for a Win32 error code, without the trailing full stop
// and line break, and starting in lower case ("access is denied").
std::string SystemMessage(uint32_t code);

}  // namespace base
