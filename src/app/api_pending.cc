// Endpoints whose real work lands with the previews and the recovery job.
// Until then they answer what the API answers when there is no scan and no
// job. Whoever adds the real endpoint file (api_preview.cc, api_recover.cc)
// deletes its section here.
#include "app/envelope.h"

namespace app {

// ---- Previews (api_preview.cc). ----

Answer App::apiPreview(Request&) { return base::Error("no scan"); }

void App::apiPreviewImage(const httplib::Request& req, httplib::Response& res) {
  if (!SameToken(req.get_param_value("t"), token)) return writeText(res, 403, "forbidden");
  writeText(res, 404, "404 page not found");
}

// ---- Recovery (api_recover.cc). ----

Answer App::apiTargetCheck(Request& r) {
  nlohmann::json body;
  if (base::Result<nlohmann::json> j = decodeJSON(r); !j) return j.error();
  return base::Error("no scan");
}

Answer App::apiRecover(Request& r) {
  if (base::Result<nlohmann::json> j = decodeJSON(r); !j) return j.error();
  return base::Error("no scan");
}

nlohmann::json jobView(const recJob& j) {
  base::Time end = j.finished.IsZero() ? base::Time::Now() : j.finished;
  return {{"state", j.state}, {"target", ""}, {"duration", end.sec - j.started.sec}};
}

std::string resultFolder(const restore::Result&) { return ""; }
std::string resultReport(const restore::Result&) { return ""; }

}  // namespace app
