#include "desktop/navigation.h"

#include <cstdlib>
#include <filesystem>

namespace desktop {

namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

std::string OriginOf(std::string_view address) {
  size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return "";
  size_t end = address.find_first_of("/?#", scheme + 3);
  return std::string(address.substr(0, end));
}

Route RouteOf(std::string_view origin, std::string_view uri) {
  // The origin must end where the authority ends: "http://127.0.0.1:8080"
  // is not the origin of "http://127.0.0.1:8080@example.com/" nor of
  // "http://127.0.0.1:80800/".
  if (!origin.empty() && uri.starts_with(origin) &&
      (uri.size() == origin.size() || std::string_view("/?#").find(uri[origin.size()]) != std::string_view::npos))
    return Route::Inside;
  if (uri == "about:blank") return Route::Inside;
  if (startsWithNoCase(uri, "http://") || startsWithNoCase(uri, "https://") || startsWithNoCase(uri, "mailto:"))
    return Route::Browser;
  return Route::Nowhere;
}

std::string BrowserDataDir() {
  namespace fs = std::filesystem;
  fs::path base;
  const char* x = std::getenv("XDG_CACHE_HOME");
  const char* h = std::getenv("HOME");
  if (x && x[0] == '/')
    base = x;
  else if (h && *h)
    base = fs::path(h) / ".cache";
  else
    return "";
  return (base / "velmarine" / "file-recovery" / "WebKitGTK").string();
}

}  // namespace desktop
