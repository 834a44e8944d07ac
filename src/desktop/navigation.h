// Where the window may go: the page's own origin stays inside it; web
// addresses elsewhere go to the user's browser; anything else goes nowhere.
#pragma once

#include <string>
#include <string_view>

namespace desktop {

enum class Route { Inside, Browser, Nowhere };

// "http://127.0.0.1:PORT" of "http://127.0.0.1:PORT/?t=...".
std::string OriginOf(std::string_view address);
// Where a navigation to uri goes while the window shows a page of origin.
Route RouteOf(std::string_view origin, std::string_view uri);

// The browser's own data folder, apart from the program's data: the user's
// cache folder ($XDG_CACHE_HOME, else ~/.cache), then
// velmarine/file-recovery/WebKitGTK. Empty when neither is known.
std::string BrowserDataDir();

}  // namespace desktop
