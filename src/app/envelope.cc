#include "app/envelope.h"

#include "app/stack.h"

namespace app {

bool Request::Has(const std::string& name) const { return http.has_param(name.c_str()); }
std::string Request::Param(const std::string& name) const {
  return http.get_param_value(name.c_str());
}

base::Result<nlohmann::json> decodeJSON(const Request& r) {
  if (r.tooLarge) return base::Error("http: request body too large");
  if (r.body.find_first_not_of(" \t\r\n") == std::string::npos)
    return base::Error("the request body is empty");
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  if (j.is_discarded()) return base::Error("the request body is not valid JSON");
  return j;
}

void writeJSON(httplib::Response& res, int status, const nlohmann::json& j) {
  res.status = status;
  // Names read from damaged disks may hold invalid UTF-8: replace it rather
  // than fail the answer.
  res.set_content(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                  "application/json");
}

void writeText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

PageHandler noCache(PageHandler h) {
  return [h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    h(req, res);
  };
}

namespace {

// Reads the body through the limit. Past the limit the rest is not read, so
// the connection is closed after the answer.
void readBody(Request& r, const httplib::ContentReader& reader, httplib::Response& res) {
  // Without a length or chunks a request has no body (rather than one that
  // lasts until the connection closes).
  if (!r.http.has_header("Content-Length") && !r.http.has_header("Transfer-Encoding")) return;
  bool ok = reader([&](const char* data, size_t n) {
    if (r.body.size() + n > kMaxBody) {
      r.tooLarge = true;
      return false;
    }
    r.body.append(data, n);
    return true;
  });
  if (!ok) r.tooLarge = true;
  if (r.tooLarge) {
    r.body.clear();
    res.set_header("Connection", "close");
  }
}

}  // namespace

void serveAPI(App& a, const Route& route, const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader* reader) {
  std::string tok = req.get_header_value("X-Token");
  if (!SameToken(tok, a.Token())) {
    if (reader) res.set_header("Connection", "close");
    writeText(res, 403, "forbidden");
    return;
  }
  res.set_header("Cache-Control", "no-store");
  Request r{req, route.method, route.path, {}, false};
  try {
    if (reader) readBody(r, *reader, res);
    Answer ans = (a.*route.fn)(r);
    if (!ans)
      writeJSON(res, 400, {{"error", viewJSON(viewOf(ans.error()))}});
    else if (ans->is_null())
      writeJSON(res, 200, {{"ok", true}});
    else
      writeJSON(res, 200, *ans);
  } catch (...) {
    std::string what = describe(std::current_exception());
    a.logf("api %s %s: panic: %v\n%s", route.method, route.path, what, callStack());
    writeJSON(res, 500, {{"error", {{"code", "internal"}, {"title", "Internal error"}, {"text", what}}}});
  }
}

}  // namespace app
