// The small endpoints: state, refresh, scan stop and deep-scan skip, the
// folder picker, recovery cancel and dismiss, open result, and the log.
#include "app/app.h"

namespace app {

namespace {

struct pickRequest {
  std::string start;
};
void from_json(const nlohmann::json& j, pickRequest& r) { field(j, "start", r.start); }

struct openRequest {
  std::string what;
};
void from_json(const nlohmann::json& j, openRequest& r) { field(j, "what", r.what); }

struct logRequest {
  std::string msg;
};
void from_json(const nlohmann::json& j, logRequest& r) { field(j, "msg", r.msg); }

constexpr size_t kMaxWindowMessage = 2000;

}  // namespace

Answer App::apiState(Request&) { return state(); }

Answer App::apiRefresh(Request&) {
  refresh();
  return state();
}

Answer App::apiScanStop(Request&) {
  if (std::shared_ptr<scan::Scan> s = curScan()) {
    stopScan(*s);
    logf("Scan stopped by the user");
  }
  return OK();
}

Answer App::apiSkipDeep(Request&) {
  if (std::shared_ptr<scan::Scan> s = curScan()) {
    skipDeep(*s);
    logf("Deep scan stopped by the user");
  }
  return OK();
}

Answer App::apiPick(Request& r) {
  pickRequest req;
  (void)decode(r, req);  // a bad body means no start folder
  base::Result<std::string> got = env.PF->PickFolder(req.start);
  if (!got) return got.error();
  return nlohmann::json{{"path", *got}};
}

Answer App::apiRecoverCancel(Request&) {
  std::lock_guard lock(mu);
  if (job && job->state == "running") {
    job->cancel.request_stop();
    logf("Recovery stopped by the user");
  }
  return OK();
}

Answer App::apiDismiss(Request&) {
  std::lock_guard lock(mu);
  if (job && job->state != "running") job.reset();
  return OK();
}

Answer App::apiOpenResult(Request& r) {
  openRequest req;
  (void)decode(r, req);  // a bad body opens the folder
  std::shared_ptr<const restore::Result> res;
  {
    std::lock_guard lock(mu);
    if (job) res = job->result;
  }
  if (!res) return base::Error("nothing was recovered yet");
  // "report", "xml" or "csv" open that report; anything else, or a report
  // that could not be written, opens the folder.
  std::string report = resultReport(*res, req.what);
  std::string path = !report.empty() ? report : resultFolder(*res);
  if (base::Error err = env.PF->OpenPath(path)) return err;
  return OK();
}

Answer App::apiLogRead(Request&) {
  return nlohmann::json{{"text", env.Log->Text()}, {"path", env.Log->Path()}};
}

Answer App::apiLogWrite(Request& r) {
  logRequest req;
  (void)decode(r, req);  // the page reports its own errors; a bad body logs an empty line
  if (req.msg.size() > kMaxWindowMessage) req.msg.resize(kMaxWindowMessage);
  logf("window: %s", req.msg);
  return OK();
}

Answer App::apiOpenLogs(Request&) {
  if (env.LogDir.empty()) return base::Error("not available");
  if (base::Error err = env.PF->OpenPath(env.LogDir)) return err;
  return OK();
}

}  // namespace app
