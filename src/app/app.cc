/*
 * Implements the App core: the run's access token, construction, and the accessors and listing
 * that share the lock mu. refresh sets the refreshing flag under mu and hands the listing to a
 * detached thread. That thread's listDrives turns any exception into an error, and publishDrives
 * clears the flag and stores either the drives or the error text. state builds the page's whole
 * view under mu. Shutdown copies the job, scan and copy pointers out of the lock before stopping
 * them, so its waits never hold mu.
 */
#include "app/app.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "app/stack.h"
#include "scan/probes.h"
#include "base/random.h"

namespace app {

std::string NewToken() {
  uint8_t b[16];
  // Without a secure random source there is no safe token: refuse to run.
  if (base::Error err = base::SecureRandom(b, sizeof b)) throw std::runtime_error(err.text());
  static const char hex[] = "0123456789abcdef";
  std::string t;
  // Each byte gives two hex digits, high half first: 0xA7 gives "a7", so 16 bytes make 32
  // characters.
  for (uint8_t x : b) {
    t += hex[x >> 4];
    t += hex[x & 15];
  }
  return t;
}

bool SameToken(const std::string& a, const std::string& b) {
  // Only a length difference returns early; otherwise the loop ORs the XOR of every byte pair, so
  // it runs the full length wherever the texts differ.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); i++) diff |= uint8_t(a[i] ^ b[i]);
  return diff == 0;
}

App::App(Env e, std::string tok) : env(std::move(e)), token(std::move(tok)) {}

std::shared_ptr<App> App::New(Env env) {
  if (!env.Log) env.Log = Log::Open("");
  scan::UseBootProbes();  // before the first listing names the images' file systems
  // The App must be owned by a shared_ptr before refresh, because refresh calls shared_from_this.
  std::shared_ptr<App> a(new App(std::move(env), NewToken()));
  a->refresh();
  return a;
}

std::string App::Busy() {
  std::lock_guard lock(mu);
  if (job && job->state == "running")
    return "Files are being recovered. Closing File Recovery stops it; the files saved so far "
           "stay in the folder.";
  if (copy && copy->state == "running")
    return "A copy of a drive is being made. Closing File Recovery stops it; it continues from "
           "its map when you start it again.";
  return "";
}

std::shared_ptr<scan::Scan> App::curScan() {
  std::lock_guard lock(mu);
  return scan;
}

void App::install(std::shared_ptr<scan::Scan> s) {
  {
    std::lock_guard lock(mu);
    scan = s;
  }
  previews_.Reset(s.get());
}

void App::install(std::shared_ptr<recJob> j) {
  std::lock_guard lock(mu);
  job = std::move(j);
}

void App::changeJobs(const std::function<void()>& change) {
  std::lock_guard lock(mu);
  change();
}

void App::refresh() {
  {
    std::lock_guard lock(mu);
    // A second refresh while one runs starts nothing; publishDrives clears the flag after both
    // success and failure.
    if (refreshing) return;
    refreshing = true;
  }
  // The task keeps the core alive; it is detached so that a platform that
  // hangs in its listing never blocks the program's exit.
  std::thread([self = shared_from_this()] { self->listDrives(); }).detach();
}

void App::listDrives() {
  auto t0 = std::chrono::steady_clock::now();
  // Starts as an error, so a missing platform publishes "no platform" instead of an empty list.
  base::Result<std::vector<vol::Drive>> got = base::Error("no platform");
  try {
    // A default stop_token can never be stopped, so the listing is never cut short.
    if (env.PF) got = env.PF->Drives(std::stop_token());
  } catch (...) {
    std::string what = describe(std::current_exception());
    logf("drive list: panic: %v\n%s", what, callStack());
    got = base::Error("internal error while listing drives: " + what);
  }
  publishDrives(std::move(got), std::chrono::steady_clock::now() - t0);
}

void App::publishDrives(base::Result<std::vector<vol::Drive>> got, base::Duration took) {
  std::lock_guard lock(mu);
  refreshing = false;
  // On failure the previous drive list and drivesAt stay as they were; only drivesErr changes.
  if (!got) {
    drivesErr = got.error().text();
    logf("drive list: %v", got.error());
    return;
  }
  drives = std::move(*got);
  drivesErr.clear();
  drivesAt = base::Time::Now();
  // Rounded to the nearest millisecond for the log, so 1.6 ms is logged as 2 ms.
  auto ms = std::chrono::round<std::chrono::milliseconds>(took);
  logf("Drive list: %d drive(s) in %s", drives.size(), base::DurationText(ms));
  for (const vol::Drive& d : drives) {
    logf("  %s %s %q %s %d bytes, used %d, %s %s %s trim=%v removable=%v system=%v failing=%v "
         "disk=%d %v %s",
         d.ID, d.Kind, d.Label, d.FS, d.Size, d.Used, d.Model, d.Bus, d.Media, d.Trim, d.Removable,
         d.System, d.Failing, d.Disk, d.Disks, d.Note);
    if (d.HealthInfo) {
      const vol::Health& h = *d.HealthInfo;
      logf("    health %s (%s): life=%d%% temp=%dC hours=%d written=%d spare=%d%% %q", h.Status,
           h.From, h.Life, h.Temp, h.Hours, h.Written, h.Spare, h.Problems);
    }
  }
}

nlohmann::json App::state() {
  std::lock_guard lock(mu);
  nlohmann::json j = nlohmann::json::object();
  j["version"] = env.Version;
  // The page words some texts for the system it runs on.
#ifdef _WIN32
  j["platform"] = "windows";
#else
  j["platform"] = "linux";
#endif
  j["drives"] = nlohmann::json::array();
  for (const vol::Drive& d : drives) j["drives"].push_back(d);
  if (!drivesErr.empty()) j["drivesError"] = drivesErr;
  j["refreshing"] = refreshing;
  // drivesAt stays zero until a listing succeeds.
  j["drivesAt"] = drivesAt.UnixOrZero();
  if (scan) j["scan"] = scanView(*scan);
  if (job) j["job"] = jobView(*job);
  if (copy) j["copy"] = copyView(*copy);
  return j;
}

void App::Shutdown(std::chrono::milliseconds wait) {
  std::shared_ptr<recJob> j;
  std::shared_ptr<scan::Scan> s;
  std::shared_ptr<copyJob> c;
  {
    std::lock_guard lock(mu);
    j = job;
    s = scan;
    c = copy;
  }
  // A copy stops at once and saves its map on the way out.
  if (c) c->cancel.request_stop();
  // The job's state is read under mu because mu guards that changing field.
  bool running = false;
  if (j) {
    std::lock_guard lock(mu);
    running = j->state == "running";
  }
  // Only a running job is cancelled and waited on. The copy then gets its own wait, so Shutdown
  // can take up to twice wait before it stops the scan without waiting.
  if (running) {
    j->cancel.request_stop();
    j->done.Wait(wait);
  }
  if (c) c->done.Wait(wait);
  if (s) stopScan(*s);
}

}  // namespace app
