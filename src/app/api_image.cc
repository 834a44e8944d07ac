// Copies of drives into image files: starting and stopping one, the copy
// as the state view shows it, a coarse picture of its map, and opening a
// copy (made now or earlier) as a drive to scan.
#include <algorithm>
#include <thread>

#include "app/app.h"
#include "app/copy_job.h"
#include "app/image_check.h"
#include "app/stack.h"
#include "imaging/copier.h"
#include "imaging/target.h"

namespace app {

namespace {

// Decoded request body shared by apiImage, which uses both fields, and apiImageOpen, which reads
// only path.
struct imageRequest {
  std::string id;
  std::string path;
};
void from_json(const nlohmann::json& j, imageRequest& r) {
  field(j, "id", r.id);
  field(j, "path", r.path);
}

// One copy is set up at a time, so that two requests never open one image.
std::mutex& startMu() {
  static std::mutex m;
  return m;
}

// A null job counts as not running, and so does any other state ("stopped", "failed", "done");
// only such a job may be replaced or dismissed.
bool running(const std::shared_ptr<copyJob>& c) { return c && c->state == "running"; }

base::Error busyError() {
  return viewError("busy", "A copy is being made", "Wait until the copy has finished, or stop it.");
}

// Runs on a detached thread. Exceptions from the copier become an internal error, the device is
// closed, and then the end state is set under changeJobs. A cancelled run becomes "stopped", any
// other error "failed" with its view kept in err, success "done". done is closed last, after the
// state and the log line.
void copyTask(App& a, std::shared_ptr<copyJob> cj) {
  base::Status st;
  try {
    st = cj->copier->Run(cj->cancel.get_token());
  } catch (...) {
    std::string what = describe(std::current_exception());
    a.logf("PANIC in the copy: %v\n%s", what, callStack());
    st = base::Error("internal error: " + what);
  }
  (void)cj->dev->Close();
  std::string state;
  a.changeJobs([&] {
    cj->finished = base::Time::Now();
    if (!st && base::IsCancelled(st.error())) {
      state = "stopped";
    } else if (!st) {
      state = "failed";
      cj->err = viewOf(st.error());
    } else {
      state = "done";
    }
    cj->state = state;
  });
  imaging::Progress p = cj->copier->Snapshot();
  if (st)
    a.logf("==== Copy ended: %s, %d bytes copied, %d unreadable", state, p.Done, p.Bad);
  else
    a.logf("==== Copy ended: %s, %d bytes copied, %d unreadable: %v", state, p.Done, p.Bad, st.error());
  cj->done.Close();
}

}  // namespace

// duration counts whole seconds from started to finished, or to now while unfinished, and never
// goes below 0. left is -1 for any state but "running".
nlohmann::json copyView(const copyJob& c) {
  imaging::Progress p = c.copier->Snapshot();
  base::Time end = c.finished.IsZero() ? base::Time::Now() : c.finished;
  nlohmann::json v = {{"state", c.state},
                      {"drive", c.drive.ID},
                      {"phase", p.Phase},
                      {"pass", p.Pass},
                      {"bytes", p.Size},
                      {"bytesDone", p.Done},
                      {"bytesBad", p.Bad},
                      {"speed", p.Speed},
                      {"left", c.state == "running" ? p.Left : -1},
                      {"image", c.copier->ImagePath()},
                      {"map", c.copier->MapPath()},
                      {"resumed", c.copier->Resumed()},
                      {"duration", std::max<int64_t>(end.sec - c.started.sec, 0)}};
  if (c.err) v["error"] = viewJSON(*c.err);
  return v;
}

Answer App::apiImage(Request& r) {
  imageRequest req;
  if (base::Status st = decode(r, req); !st) return st.error();
  std::lock_guard start(startMu());
  std::optional<vol::Drive> drive;
  {
    std::lock_guard lock(mu);
    if (running(copy)) return busyError();
    // No break here, so if two drives share the ID, the last one wins.
    for (const vol::Drive& d : drives)
      if (d.ID == req.id) drive = d;
  }
  if (!drive)
    return viewError("drives-changed", "The drive is no longer there",
                     "It was disconnected or changed. Choose it again from the list.");
  imaging::TargetCheck c = imaging::CheckTarget(*env.PF, *drive, drive->Size, req.path);
  if (!c.ok) return viewError("target", c.error, c.hint);

  base::Result<vol::DevicePtr> dev = env.PF->Open(*drive);
  if (!dev)
    return viewError("open", "The drive could not be read", dev.error().text(),
                     "Check that it is connected (and that a card is in the reader), then refresh the list.");
  auto cj = std::make_shared<copyJob>();
  cj->copier = std::make_shared<imaging::Copier>(*dev, c.path, imaging::Options{}, env.Log->Fn());
  cj->dev = *dev;
  cj->drive = *drive;
  // On failure cj is simply dropped and copyTask never runs, so the device must be closed here.
  if (base::Status st = cj->copier->Open(); !st) {
    (void)(*dev)->Close();
    return st.error();
  }
  cj->started = base::Time::Now();
  {
    std::lock_guard lock(mu);
    copy = cj;
  }
  logf("==== Copy of %s (%d bytes) to %s%s", drive->ID, (*dev)->Size(), c.path,
       cj->copier->Resumed() ? ", continued from its map" : "");
  // The thread owns a shared App and the job, so both outlive this request.
  std::thread([self = shared_from_this(), cj] { copyTask(*self, cj); }).detach();
  return OK();
}

Answer App::apiImageStop(Request&) {
  std::lock_guard lock(mu);
  if (!running(copy)) return base::Error("no copy is running");
  // Only asks the copier to stop; copyTask records "stopped" once Run returns.
  copy->cancel.request_stop();
  return OK();
}

Answer App::apiImageDismiss(Request&) {
  std::lock_guard lock(mu);
  if (running(copy)) return base::Error("the copy is still running");
  // After this apiImageMap answers "no copy" until the next copy starts.
  copy.reset();
  return OK();
}

// The map in "cells" equal parts, one character each: '+' all copied, '?'
// some not read yet, '-' some unreadable (or failed and not retried yet).
Answer App::apiImageMap(Request& r) {
  std::shared_ptr<copyJob> c;
  {
    std::lock_guard lock(mu);
    c = copy;
  }
  if (!c) return base::Error("no copy");
  // 400 cells by default. A non-numeric value is an error, and any number is clamped to 1..4000.
  int64_t cells = 400;
  if (r.Has("cells")) {
    try {
      cells = std::stoll(r.Param("cells"));
    } catch (...) {
      return base::Error("cells: not a number");
    }
  }
  cells = std::clamp<int64_t>(cells, 1, 4000);
  imaging::Map m = c->copier->MapCopy();
  std::string out(size_t(cells), '+');
  // An empty map counts as size 1, which keeps the divisions below from dividing by zero.
  int64_t size = std::max<int64_t>(m.Size(), 1);
  for (const imaging::Block& b : m.Blocks()) {
    if (b.status == imaging::kCopied) continue;
    char mark = b.status == imaging::kUntried ? '?' : '-';
    // The cells that the block touches (cell i covers [i*size/cells, (i+1)*size/cells)).
    int64_t first = int64_t((__int128(b.pos) * cells) / size);
    int64_t last = int64_t((__int128(b.end() - 1) * cells) / size);
    for (int64_t i = first; i <= last && i < cells; i++)
      if (out[size_t(i)] != '-') out[size_t(i)] = mark;
  }
  return nlohmann::json{{"size", m.Size()}, {"cells", out}};
}

// Lists an image file as a drive, so that it can be scanned like one.
Answer App::apiImageOpen(Request& r) {
  imageRequest req;
  if (base::Status st = decode(r, req); !st) return st.error();
  std::string path = req.path;
  // A path of only blanks ends up empty, because erase(0, npos) clears it; the next line then
  // erases from 0, which is harmless.
  path.erase(0, path.find_first_not_of(" \t\r\n"));
  path.erase(path.find_last_not_of(" \t\r\n") + 1);
  if (path.empty()) return base::Error("no image file was given");
  if (base::Status st = CheckImageFile(path); !st) return st.error();
  base::Result<vol::Drive> d = env.PF->AddImage(path);
  if (!d) return base::Error::Wrap("the image could not be opened", d.error());
  {
    std::lock_guard lock(mu);
    // Opening an image whose ID is already listed replaces that entry rather than adding a second
    // one.
    auto it = std::find_if(drives.begin(), drives.end(), [&](const vol::Drive& x) { return x.ID == d->ID; });
    if (it != drives.end()) *it = *d;
    else drives.push_back(*d);
  }
  logf("Image opened as %s: %s", d->ID, d->Path);
  return nlohmann::json{{"drive", *d}};
}

}  // namespace app
