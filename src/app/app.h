// The application core: the one piece of state that the local API serves.
// It holds the drive list, the current scan, the current (or last) recovery
// job, the preview cache with what previews found out about files, and the
// access token of this run. Endpoints are methods of App, one group per file
// (api_*.cc); the route table lives in routes.cc.
//
// Its state is private and locked (the lock order is written next to the
// fields). The log may be called under any of its locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/copy_job.h"
#include "app/log.h"
#include "app/preview_cache.h"
#include "app/rec_job.h"
#include "base/error.h"
#include "base/result.h"
#include "base/time.h"
#include "found/file.h"
#include "vol/drive.h"
#include "vol/platform.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace scan {
class Scan;
struct FilesView;
}
namespace app {

// What start-up hands to the core; read-only after New.
struct Env {
  std::string Version;                 // shown by the page
  std::shared_ptr<vol::Platform> PF;   // the host operations
  std::shared_ptr<app::Log> Log;       // the program log (New makes a memory-only one when null)
  std::string LogDir;                  // the log folder, or empty
};

// One API request as an endpoint sees it.
struct Request {
  const httplib::Request& http;
  std::string method;
  std::string path;
  std::string body;       // POST bodies, read up to kMaxBody bytes
  bool tooLarge = false;  // the body was longer than kMaxBody

  // Whether the query parameter is present (even empty), and its value.
  bool Has(const std::string& name) const;
  std::string Param(const std::string& name) const;
};

inline constexpr size_t kMaxBody = 4194304;

// An endpoint's answer: a JSON value, a null value for {"ok": true}, or an
// error (turned into an error view).
using Answer = base::Result<nlohmann::json>;
inline Answer OK() { return nlohmann::json(); }

// Decodes the request body as one JSON value. An empty body, malformed JSON
// or a body over the limit is an error.
base::Result<nlohmann::json> decodeJSON(const Request& r);
// Decodes into a record through its from_json (which reads only the keys it
// knows); a value of the wrong type is an error.
template <class T>
base::Status decode(const Request& r, T& out);

// The page files (Assets in ui): answers any request for a path that no API
// route takes.
using PageHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

class App : public std::enable_shared_from_this<App> {
 public:
  // Makes the core and starts the first drive listing; returns at once.
  static std::shared_ptr<App> New(Env env);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::string& Token() const { return token; }
  // The warning shown when the user closes the window during a recovery, or
  // the empty text.
  std::string Busy();
  // Cancels a running recovery and waits for it at most wait, then stops the
  // current scan (without waiting for it).
  void Shutdown(std::chrono::milliseconds wait);
  // Registers every route on the server: the API (routes.cc) and, for every
  // other path, the page files through noCache.
  void Handler(httplib::Server& srv, PageHandler assets);

  // Starts a drive listing unless one runs.
  void refresh();
  // The state view.
  nlohmann::json state();
  std::shared_ptr<scan::Scan> curScan();
  // The current scan's previews and what they found out about its files.
  PreviewCache& previews() { return previews_; }
  // The files in the drive's Recycle Bin now, at most limit of them; empty
  // when the platform names no Recycle Bin folder.
  std::vector<found::File> recycleFiles(const vol::Drive& d, size_t limit);
  // The current scan's files that match the request's filter, in list
  // order; the scan and the list view they come from stay alive in s and fv.
  base::Result<std::vector<const found::File*>> matching(const Request& r,
                                                         std::shared_ptr<scan::Scan>& s,
                                                         scan::FilesView& fv);
  // The files as lists show them, each with its preview status.
  nlohmann::json views(const std::vector<const found::File*>& files);
  // Writes one log line.
  template <class... A>
  void logf(std::string_view fmt, const A&... args) {
    env.Log->Printf(fmt, args...);
  }

  // ---- Endpoints (inside the envelope). ----
  Answer apiState(Request& r);           // GET  /api/state
  Answer apiRefresh(Request& r);         // POST /api/drives/refresh
  Answer apiScan(Request& r);            // POST /api/scan
  Answer apiScanStop(Request& r);        // POST /api/scan/stop
  Answer apiSkipDeep(Request& r);        // POST /api/scan/skipdeep
  Answer apiClose(Request& r);           // POST /api/scan/close
  Answer apiFiles(Request& r);           // GET  /api/files
  Answer apiIDs(Request& r);             // GET  /api/ids
  Answer apiTree(Request& r);            // GET  /api/tree
  Answer apiPreview(Request& r);         // GET  /api/preview
  Answer apiPick(Request& r);            // POST /api/target/pick
  Answer apiTargetCheck(Request& r);     // POST /api/target/check
  Answer apiRecover(Request& r);         // POST /api/recover
  Answer apiRecoverCancel(Request& r);   // POST /api/recover/cancel
  Answer apiDismiss(Request& r);         // POST /api/recover/dismiss
  Answer apiOpenResult(Request& r);      // POST /api/openresult
  Answer apiLogRead(Request& r);         // GET  /api/log
  Answer apiLogWrite(Request& r);        // POST /api/log
  Answer apiOpenLogs(Request& r);        // POST /api/openlogs
  Answer apiImage(Request& r);           // POST /api/image
  Answer apiImageStop(Request& r);       // POST /api/image/stop
  Answer apiImageDismiss(Request& r);    // POST /api/image/dismiss
  Answer apiImageMap(Request& r);        // GET  /api/image/map
  Answer apiImageOpen(Request& r);       // POST /api/image/open
  // GET /api/preview.jpg, outside the envelope (the token is the query "t").
  void apiPreviewImage(const httplib::Request& req, httplib::Response& res);

  // Makes s the current scan as it is, with an empty preview cache: for a
  // scan made elsewhere than the scan endpoint (tests fill one with files).
  void install(std::shared_ptr<scan::Scan> s);
  // Makes j the current (or last) recovery.
  void install(std::shared_ptr<recJob> j);
  // Runs change under the lock that guards the jobs' changing fields (state,
  // finished, result, err): how a task records the end of its job.
  void changeJobs(const std::function<void()>& change);

  // ---- Read-only after New. ----
  const Env env;
  const std::string token;  // 32 lowercase hexadecimal characters

 private:
  App(Env env, std::string token);
  void listDrives();
  void publishDrives(base::Result<std::vector<vol::Drive>> got, base::Duration took);

  // Locks, taken in this order: scanMu, then mu. The preview cache locks
  // itself and calls nothing while it does.
  std::mutex scanMu;  // scan start, scan close and recovery start, one at a time
  std::mutex mu;      // the fields below and the jobs' changing fields
  std::vector<vol::Drive> drives;
  base::Time drivesAt;     // zero until the first successful listing
  std::string drivesErr;   // the last failed listing's error text
  bool refreshing = false;
  std::shared_ptr<scan::Scan> scan;
  std::shared_ptr<recJob> job;
  std::shared_ptr<copyJob> copy;  // the current or last copy of a drive (api_image.cc)

  PreviewCache previews_;
};

// Views built for the state (under mu).
nlohmann::json scanView(scan::Scan& s);
// Stops a scan without waiting for it; asks it to skip its deep phase.
void stopScan(scan::Scan& s);
void skipDeep(scan::Scan& s);
// The folder of a recovery's result, and its report file of the kind
// ("report" the text, "xml" DFXML, "csv"); empty when there is none.
std::string resultFolder(const restore::Result& r);
std::string resultReport(const restore::Result& r, const std::string& which);
nlohmann::json jobView(const recJob& j);
nlohmann::json copyView(const copyJob& c);

// The error view of any error: the view it carries, or code "error" with the
// title "Something went wrong" and the text with its first letter raised.
base::ErrorView viewOf(const base::Error& err);
nlohmann::json viewJSON(const base::ErrorView& v);
// An error that carries a view made for the user.
base::Error viewError(std::string code, std::string title, std::string text,
                      std::string hint = "");

// 16 bytes from the system's secure random source as 32 lowercase hex digits.
std::string NewToken();
// Compares two texts in time that does not depend on where they differ.
bool SameToken(const std::string& a, const std::string& b);

template <class T>
base::Status decode(const Request& r, T& out) {
  base::Result<nlohmann::json> j = decodeJSON(r);
  if (!j) return j.error();
  if (j->is_null()) return {};
  if (!j->is_object()) return base::Error("json: cannot decode " + std::string(j->type_name()) + " into the request");
  try {
    from_json(*j, out);
  } catch (const nlohmann::json::exception& e) {
    return base::Error(std::string("json: ") + e.what());
  }
  return {};
}

// Reads a key into a field when it is present and not null; keys the record
// does not know are never looked at.
template <class T>
void field(const nlohmann::json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) it->get_to(out);
}

}  // namespace app
