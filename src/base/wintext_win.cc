/*
 * Converts between UTF-8 and UTF-16 through the Win32 conversion calls, each making a sizing pass
 * with no output buffer and then a filling pass, and turns Win32 error codes into tidied system
 * message text.
 */
#include <windows.h>

#include <cctype>

#include "base/wintext.h"

namespace base {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // A result of 0 from the sizing pass means the conversion failed, and an empty string is
  // returned.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string SystemMessage(uint32_t code) {
  wchar_t* buf = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer in
  // buf, hence the cast of &buf and the LocalFree below.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n && buf ? Narrow(std::wstring_view(buf, n)) : "";
  if (buf) LocalFree(buf);
  // "Access is denied.\r\n" loses its line break and full stop here and becomes "access is denied"
  // after the first letter is lowered.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' ||
                           text.back() == ' '))
    text.pop_back();
  // A code with no system text gives, for example, "error 1234".
  if (text.empty()) return "error " + std::to_string(code);
  text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace base
