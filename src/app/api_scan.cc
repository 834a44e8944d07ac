// Starting and closing a scan, and the scan as the state view shows it.
#include <thread>

#include "app/app.h"
#include "scan/scan.h"

namespace app {

namespace {

struct scanRequest {
  std::string id;
  bool deep = false;
};
void from_json(const nlohmann::json& j, scanRequest& r) {
  field(j, "id", r.id);
  field(j, "deep", r.deep);
}

// Passed to recycleFiles as its limit for this drive.
constexpr size_t kRecycleLimit = 20000;

// A folder counts as being on the scanned drive if it has the same volume ID. For a whole disk it
// also counts if any disk under the folder has that disk number.
bool onScannedDrive(const vol::Where& w, const vol::Drive& d) {
  if (!w.ID.empty() && w.ID == d.ID) return true;
  if (d.Kind != "disk") return false;
  for (int n : w.Disks)
    if (n == d.Disk) return true;
  return false;
}

}  // namespace

// bytes sums the sizes of every file in the snapshot, and version comes from the same snapshot.
nlohmann::json scanView(scan::Scan& s) {
  scan::FilesView fv = s.Files();
  int64_t bytes = 0;
  for (const found::File& f : fv.list) bytes += f.Size;
  return {{"drive", s.Drive},
          {"progress", s.Progress()},
          {"version", fv.version},
          {"running", s.Running()},
          {"bytes", bytes}};
}

void stopScan(scan::Scan& s) { s.Stop(); }
void skipDeep(scan::Scan& s) { s.SkipDeep(); }

// scanMu is held throughout, so starts and closes run one at a time. The old scan is closed before
// the new drive is opened, and a running recovery blocks everything.
Answer App::apiScan(Request& r) {
  scanRequest req;
  if (base::Status st = decode(r, req); !st) return st.error();
  std::lock_guard scanLock(scanMu);

  std::optional<vol::Drive> drive;
  std::shared_ptr<scan::Scan> old;
  {
    std::lock_guard lock(mu);
    if (job && job->state == "running")
      return viewError("busy", "Files are being recovered",
                       "Wait until the recovery has finished, then start another scan.");
    // Unlike apiImage, the first drive with the ID wins.
    for (const vol::Drive& d : drives) {
      if (d.ID == req.id) {
        drive = d;
        break;
      }
    }
    old = scan;
  }
  if (!drive)
    return viewError("drives-changed", "The drive is no longer there",
                     "It was disconnected or changed. Choose it again from the list.");
  if (old) {
    {
      std::lock_guard lock(mu);
      // The old scan is unlisted under mu before it is closed, so no request picks it up. The
      // previews are dropped next, and the close then waits here on the request.
      scan.reset();
    }
    previews_.Reset(nullptr);
    old->Close();
  }

  // Keep the log off the drive being scanned: its lines could overwrite
  // the deleted files the user wants back.
  if (!env.LogDir.empty()) env.Log->Hold(onScannedDrive(env.PF->Where(env.LogDir), *drive));

  base::Result<vol::DevicePtr> dev = env.PF->Open(*drive);
  if (!dev)
    return viewError("open", "The drive could not be read", dev.error().text(),
                     "Check that it is connected (and that a card is in the reader), then refresh "
                     "the list.");

  scan::Options opts;
  opts.Deep = req.deep;
  opts.Recycle = recycleFiles(*drive, kRecycleLimit);
  std::shared_ptr<vol::Platform> pf = env.PF;
  vol::Drive d = *drive;
  // The lambdas hold their own copies of the platform and the drive, so they stay valid for the
  // scan's lifetime.
  opts.Restore = [pf, d] { return pf->RestorePoints(d); };
  // Restore snapshots are opened as a drive of kind "restore" by their device path.
  opts.OpenRestore = [pf](const std::string& devicePath) {
    vol::Drive snap;
    snap.ID = "restore";
    snap.Kind = "restore";
    snap.Path = devicePath;
    return pf->Open(snap);
  };
  opts.Exists = [pf, d](const std::string& path) { return pf->Exists(d, path); };

  logf("==== Scan of %s (%s %s %q, %s) started, deep: %v, %d file(s) still in the Recycle Bin", d.ID,
       d.Kind, d.FS, d.Label, d.Model, req.deep, opts.Recycle.size());
  std::shared_ptr<scan::Scan> s = scan::Scan::Start(d, std::move(*dev), std::move(opts), env.Log->Fn());
  install(s);
  return OK();
}

Answer App::apiClose(Request&) {
  std::lock_guard scanLock(scanMu);
  std::shared_ptr<scan::Scan> old;
  {
    std::lock_guard lock(mu);
    if (job && job->state == "running")
      return viewError("busy", "Files are being recovered", "Wait until the recovery has finished.");
    old = scan;
    scan.reset();
    // Any finished recovery job is forgotten together with the scan.
    job.reset();
  }
  previews_.Reset(nullptr);
  // Closing waits for the scan's task and its readers: not on the request.
  if (old) std::thread([old] { old->Close(); }).detach();
  env.Log->Hold(false);
  refresh();
  return OK();
}

}  // namespace app
