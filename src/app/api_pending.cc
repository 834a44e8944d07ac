// Endpoints whose real work lands with the scan engine, the previews and the
// recovery job. Until then they answer what the API answers when there is no
// scan and no job. Whoever adds the real endpoint file (api_scan.cc,
// api_files.cc, api_preview.cc, api_recover.cc) deletes its section here.
#include "app/envelope.h"

namespace app {

// ---- Scan endpoints and file listing (api_scan.cc, api_files.cc). ----

namespace {
struct scanRequest {
  std::string id;
  bool deep = false;
};
void from_json(const nlohmann::json& j, scanRequest& r) {
  field(j, "id", r.id);
  field(j, "deep", r.deep);
}
}  // namespace

Answer App::apiScan(Request& r) {
  scanRequest req;
  if (base::Status st = decode(r, req); !st) return st.error();
  std::lock_guard scanLock(scanMu);
  {
    std::lock_guard lock(mu);
    if (job && job->state == "running")
      return viewError("busy", "Files are being recovered",
                       "Wait until the recovery has finished, then start another scan.");
    bool known = false;
    for (const vol::Drive& d : drives) known = known || d.ID == req.id;
    if (!known)
      return viewError("drives-changed", "The drive is no longer there",
                       "It was disconnected or changed. Choose it again from the list.");
  }
  return base::Error("not available");
}

Answer App::apiClose(Request&) {
  std::lock_guard scanLock(scanMu);
  {
    std::lock_guard lock(mu);
    if (job && job->state == "running")
      return viewError("busy", "Files are being recovered", "Wait until the recovery has finished.");
    job.reset();
  }
  env.Log->Hold(false);
  refresh();
  return OK();
}

Answer App::apiFiles(Request&) { return base::Error("no scan"); }
Answer App::apiIDs(Request&) { return base::Error("no scan"); }
Answer App::apiTree(Request&) { return base::Error("no scan"); }
nlohmann::json scanView(scan::Scan&) { return nlohmann::json::object(); }
void stopScan(scan::Scan&) {}
void skipDeep(scan::Scan&) {}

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
