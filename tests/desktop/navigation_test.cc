// Where the window lets the page go.
#include "desktop/navigation.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using desktop::Route;

TEST(Navigation, OriginOfThePageAddress) {
  EXPECT_EQ(desktop::OriginOf("http://127.0.0.1:4242/?t=ab"), "http://127.0.0.1:4242");
  EXPECT_EQ(desktop::OriginOf("http://127.0.0.1:4242"), "http://127.0.0.1:4242");
  EXPECT_EQ(desktop::OriginOf("not an address"), "");
}

TEST(Navigation, OnlyThePagesOwnOriginStaysInside) {
  const std::string origin = "http://127.0.0.1:4242";
  struct Case {
    const char* uri;
    Route want;
  } cases[] = {
      {"http://127.0.0.1:4242/?t=ab", Route::Inside},
      {"http://127.0.0.1:4242", Route::Inside},
      {"http://127.0.0.1:4242#top", Route::Inside},
      {"about:blank", Route::Inside},
      // Look-alikes that begin with the origin's text.
      {"http://127.0.0.1:42420/", Route::Browser},
      {"http://127.0.0.1:4242@example.com/", Route::Browser},
      {"http://127.0.0.1:4242.example.com/", Route::Browser},
      {"https://127.0.0.1:4242/", Route::Browser},
      {"https://example.com/help", Route::Browser},
      {"HTTPS://EXAMPLE.COM/", Route::Browser},
      {"mailto:support@example.com", Route::Browser},
      // Never handed to the desktop: it would open local files or run things.
      {"file:///etc/passwd", Route::Nowhere},
      {"javascript:alert(1)", Route::Nowhere},
      {"ftp://example.com/", Route::Nowhere},
      {"", Route::Nowhere},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop::RouteOf(origin, c.uri), c.want) << c.uri;
}

TEST(Navigation, BrowserDataLivesInTheUsersCacheFolder) {
  const char* oldCache = std::getenv("XDG_CACHE_HOME");
  std::string keepCache = oldCache ? oldCache : "", keepHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_CACHE_HOME", "/home/sam/.cache-x", 1);
  EXPECT_EQ(desktop::BrowserDataDir(), "/home/sam/.cache-x/velmarine/file-recovery/WebKitGTK");
  setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  setenv("HOME", "/home/sam", 1);
  EXPECT_EQ(desktop::BrowserDataDir(), "/home/sam/.cache/velmarine/file-recovery/WebKitGTK");
  setenv("HOME", keepHome.c_str(), 1);
  if (oldCache)
    setenv("XDG_CACHE_HOME", keepCache.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
