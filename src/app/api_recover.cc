// The target check and recovery jobs: whether a folder can take the chosen
// files, starting a recovery on a task of its own, and the job as the state
// view shows it.
#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "app/app.h"
#include "app/stack.h"
#include "restore/job.h"
#include "restore/target_folder.h"
#include "scan/scan.h"

namespace app {

namespace {

// Example paths and drive words in the texts, in the system's own form.
#ifdef _WIN32
constexpr const char* kFolderExample = "E:\\Recovered";
#else
constexpr const char* kFolderExample = "/media/usb/Recovered";
#endif

// The answer of the target check; also what apiRecover tests.
struct targetCheck {
  int64_t risky = 0;  // selected files likely to come back damaged
  bool ok = false;
  std::string path;   // the folder checked: as given, or the suggested one
  int64_t free = -1;  // free bytes there; -1 unknown or not asked
  int64_t need = 0;   // total size of the selected files
  std::string error;
  std::string hint;
};

void to_json(nlohmann::json& j, const targetCheck& c) {
  j = {{"risky", c.risky}, {"ok", c.ok}, {"path", c.path}, {"free", c.free}, {"need", c.need}};
  if (!c.error.empty()) j["error"] = c.error;
  if (!c.hint.empty()) j["hint"] = c.hint;
}

struct checkRequest {
  std::string path;
  std::vector<int64_t> ids;
};
void from_json(const nlohmann::json& j, checkRequest& r) {
  field(j, "path", r.path);
  field(j, "ids", r.ids);
}

struct recoverRequest {
  std::vector<int64_t> ids;
  std::string target;
  bool keep = false;
};
void from_json(const nlohmann::json& j, recoverRequest& r) {
  field(j, "ids", r.ids);
  field(j, "target", r.target);
  field(j, "keep", r.keep);
}

bool risky(const found::File& f) { return f.Chance == found::Chance::Partial || f.Chance == found::Chance::Lost; }

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(a, b - a + 1);
}

targetCheck fail(targetCheck c, std::string error, std::string hint = "") {
  c.error = std::move(error);
  c.hint = std::move(hint);
  return c;
}

// The target rules, in order. Never fails: a folder that cannot be used
// comes back with "ok" false, an error and a hint.
targetCheck check(vol::Platform& pf, const scan::Scan* s, const std::string& target, int64_t need) {
  targetCheck c;
  c.path = target;
  c.need = need;
  if (trimmed(target).empty()) {
    if (s) c.path = pf.DefaultTarget(s->Drive);
    if (c.path.empty())
      return fail(c, "There is no other drive to save the files to.",
                  "Connect a USB stick or an external drive, then choose a folder on it. Never save "
                  "recovered files to the drive you are recovering from: they would overwrite the "
                  "files you want back.");
  }
  // A NUL would cut the path short wherever the system reads it, so the
  // files would land in another folder than the one the report names.
  if (std::any_of(c.path.begin(), c.path.end(), [](char ch) { return uint8_t(ch) < 0x20 || ch == 0x7F; }))
    return fail(c, "The folder path contains a control character.",
                "Type the path again, or use Choose\u2026 to pick the folder.");
  if (!std::filesystem::path(c.path).is_absolute())
    return fail(c, "Choose a full folder path, such as " + std::string(kFolderExample) + ".");
  if (restore::FolderProblem p = restore::FolderShape(c.path)) return fail(c, p.error, p.hint);
  if (s) {
    vol::Where w = pf.Where(c.path);
    const vol::Drive& d = s->Drive;
    bool onScanned = !w.ID.empty() && w.ID == d.ID;
    if (d.Kind == "disk")
      for (int n : w.Disks) onScanned = onScanned || n == d.Disk;
    if (onScanned)
      return fail(c, "This folder is on the drive you are recovering from.",
                  "Saving there would overwrite the very files you want back. Choose a folder on "
                  "another drive (an external drive or a USB stick).");
    if (w.ID.empty())
      return fail(c, "File Recovery cannot tell which drive this folder is on.", restore::kDriveHint);
  }
  // Only now, away from the drive being read, is a file written to try it.
  if (restore::FolderProblem p = restore::FolderWritable(c.path)) return fail(c, p.error, p.hint);
  c.free = pf.FreeSpace(c.path);
  // The selection, 2 % more and 1 MiB: file systems round sizes up to
  // whole clusters and need room for folders and the report.
  if (c.free < 0 || c.free >= need + need / 50 + 1048576) {
    c.ok = true;
    return c;
  }
  return fail(c, "There is not enough free space there.",
              "Choose a folder on a larger drive, or recover fewer files at a time.");
}

// The first folder level under the target when folders are kept: the
// drive's letter and label ("D (Data)"), else its model or label. On Linux
// the mount point stands for the letter; its last folder names it.
std::string driveName(const vol::Drive& d) {
  if (d.Kind == "volume" && !d.Letter.empty()) {
    std::string letter = d.Letter;
    while (letter.size() > 1 && (letter.back() == '/' || letter.back() == ':')) letter.pop_back();
    if (size_t slash = letter.rfind('/'); slash != std::string::npos) letter = letter.substr(slash + 1);
    if (!letter.empty()) return d.Label.empty() ? letter : letter + " (" + d.Label + ")";
  }
  return !d.Model.empty() ? d.Model : d.Label;
}

// The recovery task: runs the job, then records how it ended.
void recoveryTask(App& a, std::shared_ptr<recJob> rj, std::shared_ptr<scan::Scan> s) {
  restore::RunOutcome out;
  try {
    // The scan keeps its device open while the job reads it.
    if (scan::Scan::Lease use = s->Use(); !use) {
      out.err = base::Error("this scan was closed");
    } else {
      out = rj->job->Run(rj->cancel.get_token());
    }
  } catch (...) {
    std::string what = describe(std::current_exception());
    a.logf("PANIC in the recovery: %v\n%s", what, callStack());
    out = {std::nullopt, base::Error("internal error: " + what)};
  }

  std::string state;
  a.changeJobs([&] {
    rj->finished = base::Time::Now();
    if (out.result) rj->result = std::make_shared<const restore::Result>(*out.result);
    if (base::IsCancelled(out.err)) {
      state = "cancelled";
    } else if (out.err) {
      state = "failed";
      rj->err = viewOf(out.err);
    } else {
      state = "done";
    }
    rj->state = state;
  });
  if (out.result)
    a.logf("==== Recovery ended: %s, %d recovered (%d damaged), %d failed", state, out.result->Recovered,
           out.result->Damaged, out.result->Failed);
  else
    a.logf("==== Recovery ended: %s: %v", state, out.err);
  rj->cancel.request_stop();
  rj->done.Close();
}

}  // namespace

Answer App::apiTargetCheck(Request& r) {
  checkRequest req;
  if (base::Status st = decode(r, req); !st) return st.error();
  std::shared_ptr<scan::Scan> s = curScan();
  if (!s) return base::Error("no scan");
  int64_t need = 0;
  int64_t riskyCount = 0;
  for (int64_t id : req.ids) {
    found::FilePtr f = s->File(id);
    if (!f) continue;
    need += f->Size;
    if (risky(*f) || !previews_.Status(id).empty()) riskyCount++;
  }
  targetCheck c = check(*env.PF, s.get(), req.path, need);
  c.risky = riskyCount;
  return nlohmann::json(c);
}

Answer App::apiRecover(Request& r) {
  recoverRequest req;
  if (base::Status st = decode(r, req); !st) return st.error();
  std::lock_guard scanLock(scanMu);
  std::shared_ptr<scan::Scan> s = curScan();
  if (!s) return base::Error("no scan");

  std::vector<found::FilePtr> files;
  std::set<int64_t> taken;
  int64_t need = 0;
  for (int64_t id : req.ids) {
    if (taken.count(id)) continue;
    found::FilePtr f = s->File(id);
    if (!f) continue;
    taken.insert(id);
    files.push_back(f);
    need += f->Size;
  }
  if (files.empty()) return viewError("none", "No file is selected", "Tick the files to recover first.");

  targetCheck c = check(*env.PF, s.get(), req.target, need);
  if (!c.ok) return viewError("target", c.error, c.hint);

  auto job = std::make_shared<restore::Job>();
  job->Dev = s->Dev;
  job->Files = std::move(files);
  job->Target = c.path;
  job->DriveName = driveName(s->Drive);
  job->Keep = req.keep;
  std::shared_ptr<vol::Platform> pf = env.PF;
  job->OpenHost = [pf](const std::string& path) { return pf->OpenHost(path); };
  job->Log = env.Log->Fn();
  job->Source = s->Drive.Path;
  job->Version = env.Version;
  auto rj = std::make_shared<recJob>();
  rj->job = job;
  rj->started = base::Time::Now();
  {
    std::lock_guard lock(mu);
    if ((this->job && this->job->state == "running") || scan != s) {
      rj->cancel.request_stop();
      return base::Error("a recovery is already running");
    }
    this->job = rj;
  }
  logf("==== Recovery of %d file(s), %d bytes, to %s (keep folders: %v)", job->Files.size(), need,
       job->Target, req.keep);
  std::thread([self = shared_from_this(), rj, s] { recoveryTask(*self, rj, s); }).detach();
  return OK();
}

nlohmann::json jobView(const recJob& j) {
  base::Time end = j.finished.IsZero() ? base::Time::Now() : j.finished;
  int64_t ns = (end.sec - j.started.sec) * 1000000000 + (end.nsec - j.started.nsec);
  nlohmann::json v = {{"state", j.state},
                      {"progress", j.job->Progress()},
                      {"target", j.job->Target},
                      {"duration", std::max<int64_t>(ns, 0) / 1000000000}};
  if (j.result) v["result"] = *j.result;
  if (j.err) v["error"] = viewJSON(*j.err);
  return v;
}

std::string resultFolder(const restore::Result& r) { return r.Folder; }
std::string resultReport(const restore::Result& r, const std::string& which) {
  if (which == "report") return r.Report;
  if (which == "xml") return r.ReportXml;
  if (which == "csv") return r.ReportCsv;
  return "";
}

}  // namespace app
