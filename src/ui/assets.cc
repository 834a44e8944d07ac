/*
 * Serves the embedded page files. Assets returns a handler that redirects /index.html, finds the
 * file for the path with Find, and answers with its bytes and the type from ContentType.
 */
#include "ui/assets.h"

#include <httplib.h>

namespace ui {

const Embedded* Find(std::string_view path) {
  // "/" becomes index.html before the leading slash is removed, and names must match an embedded
  // name exactly.
  if (path == "/") path = "/index.html";
  if (!path.starts_with("/")) return nullptr;
  path.remove_prefix(1);
  for (const Embedded& f : embeddedFiles())
    if (path == f.name) return &f;
  return nullptr;
}

std::string ContentType(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

std::function<void(const httplib::Request&, httplib::Response&)> Assets() {
  return [](const httplib::Request& req, httplib::Response& res) {
    // The redirect gives the page a single address, even though Find itself accepts /index.html.
    if (req.path == "/index.html") {
      res.status = 301;
      res.set_header("Location", "./");
      return;
    }
    const Embedded* f = Find(req.path);
    if (!f) {
      res.status = 404;
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content("404 page not found\n", "text/plain; charset=utf-8");
      return;
    }
    res.status = 200;
    res.set_content(std::string(f->data), ContentType(f->name));
  };
}

}  // namespace ui
