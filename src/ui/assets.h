// The page files (index.html, app.js, app.css), kept inside the executable
// and served from memory.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace ui {

struct Embedded {
  const char* name;       // "index.html"
  std::string_view data;  // the file's bytes
};

// Every embedded file (generated at build time from src/ui/web).
const std::vector<Embedded>& embeddedFiles();

// The file served at a URL path ("/" is index.html), or null.
const Embedded* Find(std::string_view path);
// The content type of a file name.
std::string ContentType(std::string_view name);

// The static-file handler of the page: "/" answers index.html, "/app.js" and
// "/app.css" their files, "/index.html" redirects to "/", and every other
// path "404 page not found". Any method is answered the same way.
std::function<void(const httplib::Request&, httplib::Response&)> Assets();

}  // namespace ui
