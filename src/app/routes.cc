/*
 * Lists the API routes and registers them on the HTTP server, along with the preview image and a
 * catch-all for the page files. Each API route goes through serveAPI: GET without a body reader,
 * POST with one.
 */
#include "app/envelope.h"

namespace app {

const std::vector<Route>& apiRoutes() {
  // A static vector: the handlers keep references to its elements, which stay valid for the
  // program's life.
  static const std::vector<Route> routes = {
      {"GET", "/api/state", &App::apiState},
      {"POST", "/api/drives/refresh", &App::apiRefresh},
      {"POST", "/api/scan", &App::apiScan},
      {"POST", "/api/scan/stop", &App::apiScanStop},
      {"POST", "/api/scan/skipdeep", &App::apiSkipDeep},
      {"POST", "/api/scan/close", &App::apiClose},
      {"GET", "/api/files", &App::apiFiles},
      {"GET", "/api/ids", &App::apiIDs},
      {"GET", "/api/tree", &App::apiTree},
      {"GET", "/api/preview", &App::apiPreview},
      {"POST", "/api/target/pick", &App::apiPick},
      {"POST", "/api/target/check", &App::apiTargetCheck},
      {"POST", "/api/recover", &App::apiRecover},
      {"POST", "/api/recover/cancel", &App::apiRecoverCancel},
      {"POST", "/api/recover/dismiss", &App::apiDismiss},
      {"POST", "/api/openresult", &App::apiOpenResult},
      {"GET", "/api/log", &App::apiLogRead},
      {"POST", "/api/log", &App::apiLogWrite},
      {"POST", "/api/openlogs", &App::apiOpenLogs},
      {"POST", "/api/image", &App::apiImage},
      {"POST", "/api/image/stop", &App::apiImageStop},
      {"POST", "/api/image/dismiss", &App::apiImageDismiss},
      {"GET", "/api/image/map", &App::apiImageMap},
      {"POST", "/api/image/open", &App::apiImageOpen},
  };
  return routes;
}

namespace {

// A route path as the server's pattern: matched whole, dots literal.
std::string pattern(const std::string& path) {
  // "/api/preview.jpg" becomes "/api/preview\.jpg", so the dot no longer matches any character.
  std::string out;
  for (char c : path) {
    if (c == '.') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

void App::Handler(httplib::Server& srv, PageHandler assets) {
  // The server keeps the core alive for as long as it routes requests.
  std::shared_ptr<App> self = shared_from_this();
  for (const Route& r : apiRoutes()) {
    // Any method other than GET is registered as POST.
    if (std::string(r.method) == "GET") {
      srv.Get(pattern(r.path), [self, &r](const httplib::Request& req, httplib::Response& res) {
        serveAPI(*self, r, req, res, nullptr);
      });
    } else {
      srv.Post(pattern(r.path), [self, &r](const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& reader) {
        serveAPI(*self, r, req, res, &reader);
      });
    }
  }
  // The preview image is served outside serveAPI, by its own method.
  srv.Get(pattern("/api/preview.jpg"), [self](const httplib::Request& req, httplib::Response& res) {
    self->apiPreviewImage(req, res);
  });
  // Every other request, any method: the page files.
  PageHandler page = noCache(std::move(assets));
  // The catch-all patterns come after the API ones, since the server tries patterns in
  // registration order; page files are never cached.
  srv.Get(".*", page);
  // A POST to a page path gets the page answer; its body is left unread.
  srv.Post(".*", [page](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader&) {
    // The body is not read: close the connection after the answer.
    res.set_header("Connection", "close");
    page(req, res);
  });
  // Every other method is handed to the same page handler.
  srv.Put(".*", page);
  srv.Patch(".*", page);
  srv.Delete(".*", page);
  srv.Options(".*", page);
}

}  // namespace app
