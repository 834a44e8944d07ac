/*
 * Runs one in-process app::App core for a command. The constructor builds the core over a
 * platform. Call and forMatching turn query parameters into httplib requests for the core's
 * endpoints, and State reads its JSON state. RunScan waits out the drive refresh, checks the
 * source id against the listed drives, starts the scan through apiScan, then polls every 100 ms
 * and draws the bar until the scan stops running. The destructor shuts the core down, waiting up
 * to 60 seconds.
 */
#include "cli/session.h"

#include <httplib.h>

#include <filesystem>
#include <functional>

#include "app/version.h"
#include "cli/cli.h"
#include "scan/scan.h"
#include "vol/image_platform.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPoll = 100ms;
constexpr auto kShutdownWait = std::chrono::seconds(60);

// Joins title, text and hint into one line. A part after one ending in '.' or ':' gets a space,
// otherwise ". " is added first. For example, "Cannot open" and "Access denied" become "Cannot
// open. Access denied".
std::string viewText(const nlohmann::json& v) {
  std::string out = v.value("title", "");
  for (const char* key : {"text", "hint"}) {
    std::string part = v.value(key, "");
    if (part.empty()) continue;
    if (!out.empty()) out += (out.back() == '.' || out.back() == ':') ? " " : ". ";
    out += part;
  }
  return out;
}

}  // namespace

Session::Session(std::shared_ptr<vol::Platform> pf, std::string sourceID) : sourceID_(std::move(sourceID)) {
  app::Env e;
  e.Version = app::kVersion;
  e.PF = std::move(pf);
  // The log stays in memory: a command line run leaves no log files behind.
  e.Log = app::Log::Open("");
  core_ = app::App::New(std::move(e));
}

// A moved-from Session has a null core_, so only the Session that still owns the core shuts it
// down.
Session::~Session() {
  if (core_) core_->Shutdown(kShutdownWait);
}

bool IsImageSource(const std::string& source) {
  std::error_code ec;
  // The error_code overloads keep a bad path from throwing. Anything that exists and is not a
  // directory counts as an image, including a device node.
  return fs::exists(source, ec) && !fs::is_directory(source, ec);
}

std::string SpecialSource(const std::string& source) {
  std::error_code ec;
  fs::file_status st = fs::status(source, ec);
  // Empty for an unreadable status, a missing path, a directory, a regular file or a block device.
  // Only pipes, sockets, character devices and similar files get a message.
  if (ec || !fs::exists(st) || fs::is_directory(st) || fs::is_regular_file(st) || fs::is_block_file(st)) return "";
  return source + " is neither a drive nor a disk image file (it is a pipe or another special file)";
}

Session Session::ForSource(const std::string& source) {
  std::error_code ec;
  if (IsImageSource(source)) {
    std::string path = fs::absolute(source, ec).string();
    // The session's source id becomes "img:1", which RunScan must then find among this platform's
    // drives.
    return Session(std::make_shared<vol::ImagePlatform>(std::vector<std::string>{path}), "img:1");
  }
  return Session(HostPlatform(), source);
}

Session Session::ForMachine() { return Session(HostPlatform(), ""); }

base::Result<nlohmann::json> Session::Drives(StopSignals& sig) {
  nlohmann::json st = State();
  // Polls every kPoll while the core reports that the drive list is refreshing. A stop signal
  // during a wait ends with a "stopped" error.
  while (st["refreshing"].get<bool>()) {
    if (sig.Wait(kPoll)) return base::Error("stopped");
    st = State();
  }
  if (st.contains("drivesError")) return base::Error(st["drivesError"].get<std::string>());
  return st["drives"];
}

Reply Session::Call(app::Answer (app::App::*fn)(app::Request&), const Params& params,
                    const nlohmann::json& body) {
  httplib::Request http;
  for (const auto& [k, v] : params) http.params.emplace(k, v);
  // A null body is sent as an empty string, any other body as its JSON text.
  app::Request r{http, "", "", body.is_null() ? "" : body.dump(), false};
  app::Answer ans = ((*core_).*fn)(r);
  Reply rep;
  if (ans) {
    rep.ok = true;
    rep.value = std::move(*ans);
    return rep;
  }
  // On failure the error is turned into its view JSON, and a view without a code reports "error".
  nlohmann::json v = app::viewJSON(app::viewOf(ans.error()));
  rep.code = v.value("code", "error");
  rep.text = viewText(v);
  return rep;
}

namespace {

// Runs fn over the current scan's files that pass the filter, while the scan
// and the list view they come from are held (none when there is no scan).
void forMatching(app::App& core, const Params& params,
                 const std::function<void(const std::vector<const found::File*>&)>& fn) {
  httplib::Request http;
  for (const auto& [k, v] : params) http.params.emplace(k, v);
  app::Request r{http, "GET", "/api/files", "", false};
  // s and fv are filled by matching and live until fn has run, so the file pointers stay backed
  // while fn reads them. A failed match passes an empty list instead.
  std::shared_ptr<scan::Scan> s;
  scan::FilesView fv;
  base::Result<std::vector<const found::File*>> files = core.matching(r, s, fv);
  fn(files ? *files : std::vector<const found::File*>{});
}

}  // namespace

nlohmann::json Session::Matching(const Params& params) {
  nlohmann::json out = nlohmann::json::array();
  forMatching(*core_, params, [&](const auto& files) {
    // With no matching files, out stays an empty JSON array. Otherwise views runs inside the
    // callback, while the files are still held.
    if (!files.empty()) out = core_->views(files);
  });
  return out;
}

int64_t Session::Count(const Params& params) {
  int64_t n = 0;
  forMatching(*core_, params, [&](const auto& files) { n = int64_t(files.size()); });
  return n;
}

std::vector<scan::Scanned> Session::Scanned() {
  std::shared_ptr<scan::Scan> s = core_->curScan();
  // With no current scan the list is empty, which TellScanned reports as no partition found.
  return s ? s->Progress().Scanned : std::vector<scan::Scanned>{};
}

ScanEnd RunScan(Session& s, bool deep, StopSignals& sig, Bar& bar) {
  base::Result<nlohmann::json> drives = s.Drives(sig);
  if (!drives) {
    // A listing cut short by a stop signal counts as an interruption, not as a source error.
    if (sig.Stopped()) return {kInterrupted, "", false};
    return {kSource, "the drives could not be listed: " + drives.error().text(), false};
  }
  bool known = false;
  // The source id must be one of the listed drive ids.
  for (const nlohmann::json& d : *drives) known = known || d.value("id", "") == s.SourceID();
  if (!known)
    return {kSource,
            s.SourceID() + " is neither an image file nor a drive id (velmarine-recovery drives lists them)",
            false};

  // The scan request body carries the drive id and the deep flag. If the scan cannot start, the
  // endpoint's text becomes the source error.
  Reply started = s.Call(&app::App::apiScan, {}, {{"id", s.SourceID()}, {"deep", deep}});
  if (!started.ok) return {kSource, started.text, false};

  bool stopAsked = false;
  nlohmann::json scan;
  for (;;) {
    scan = s.State()["scan"];
    const nlohmann::json& p = scan["progress"];
    // The state is read before the running check, so the last progress is still in scan after the
    // loop for the phase checks.
    if (!scan["running"].get<bool>()) break;
    std::string tail = p.value("phase", "") + "  " + std::to_string(p.value("files", 0)) + " files";
    bar.Show("Scanning", p.value("done", int64_t(0)), p.value("total", int64_t(0)), tail);
    // apiScanStop is called only once, and the loop keeps polling until the scan reports it is no
    // longer running.
    if (sig.Wait(kPoll) && !stopAsked) {
      stopAsked = true;
      s.Call(&app::App::apiScanStop);
    }
  }
  bar.Clear();
  const nlohmann::json& p = scan["progress"];
  std::string phase = p.value("phase", "");
  // A received signal counts as an interruption whatever the phase says. From here on started is
  // true, so the scan's files can be listed.
  if (phase == "stopped" || sig.Stopped()) return {kInterrupted, "The scan was stopped.", true};
  if (phase == "failed") return {kSource, "The scan failed: " + p.value("error", ""), true};
  return {kOK, p.value("notice", ""), true};
}

}  // namespace cli
