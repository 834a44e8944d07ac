// The common envelope of every API route: the token check, the body, the
// call guarded against unexpected failures, and the JSON answer.
#pragma once

#include <httplib.h>

#include "app/app.h"

namespace app {

using Endpoint = Answer (App::*)(Request&);

struct Route {
  const char* method;  // "GET" (answers HEAD too) or "POST"
  const char* path;
  Endpoint fn;
};

// The API routes in the order of registration (routes.cc).
const std::vector<Route>& apiRoutes();

// Runs one API request through the envelope. reader is null for GET.
void serveAPI(App& a, const Route& route, const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader* reader);

// Sets "Cache-Control: no-store" and passes the request on.
PageHandler noCache(PageHandler h);

// Writes a JSON document followed by a line end.
void writeJSON(httplib::Response& res, int status, const nlohmann::json& j);
// A plain-text answer ("forbidden", "404 page not found") with a line end.
void writeText(httplib::Response& res, int status, const std::string& text);

}  // namespace app
