/*
 * Runs one scan of a drive on its own thread and publishes what it finds. Start builds the Scan
 * and starts task, which runs runVolume under the stop token of stop_, records the final phase,
 * and then sets done_ under doneMu_ to wake Running and Wait. mu_ guards the progress, the file
 * store and its version; add writes them and the getters read them. Close stops the task and waits
 * for it. It then takes devMu_ exclusively, which also waits for every Lease, because each Lease
 * holds a shared lock, and only then closes the device once.
 */
#include "scan/scan.h"

#include <array>
#include <exception>

#include <nlohmann/json.hpp>

#include "scan/pipeline.h"

namespace scan {

// Error and notice appear only when they are set; kinds is an object keyed by kind name.
void to_json(nlohmann::json& j, const Progress& p) {
  j = nlohmann::json::object();
  j["phase"] = p.Phase;
  j["done"] = p.Done;
  j["total"] = p.Total;
  j["files"] = p.Files;
  j["kinds"] = nlohmann::json::object();
  for (const auto& [k, n] : p.Kinds) j["kinds"][k] = n;
  j["fs"] = p.FS;
  j["deep"] = p.Deep;
  j["deepAll"] = p.DeepAll;
  j["started"] = base::Rfc3339(p.Started);
  j["elapsed"] = p.Elapsed;
  if (!p.Error.empty()) j["error"] = p.Error;
  if (!p.Notice.empty()) j["notice"] = p.Notice;
  j["quickEnd"] = p.QuickEnd;
}

Scan::Scan(vol::Drive drive, vol::DevicePtr dev, Options opts, base::LogFn log)
    : Sink(std::move(drive), std::move(dev), std::move(opts), std::move(log)) {
  startedAt_ = std::chrono::steady_clock::now();
  prog_.Phase = "quick";
  prog_.Started = base::Time::Now();
  prog_.Deep = options().Deep;
}

std::shared_ptr<Scan> Scan::Start(vol::Drive drive, vol::DevicePtr dev, Options opts,
                                  base::LogFn log) {
  auto s = std::make_shared<Scan>(std::move(drive), std::move(dev), std::move(opts), std::move(log));
  // Set before the thread exists, so a Wait called right after Start blocks until the task ends.
  s->done_ = false;
  // The task holds a plain pointer: the owners keep the scan, and the
  // destructor waits for the task before anything goes away.
  s->thread_ = std::thread([raw = s.get()] { raw->task(); });
  return s;
}

Scan::~Scan() {
  Close();
  if (thread_.joinable()) thread_.join();
}

namespace {
int64_t secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t)
      .count();
}
}  // namespace

void Scan::task() {
  std::string crash;
  base::Error err;
  try {
    // The pipeline checks this token, so Stop and SkipDeep both reach it.
    err = runVolume(*this, stop_.get_token()).error();
  } catch (const std::exception& e) {
    crash = e.what();
    if (crash.empty()) crash = "exception";
  } catch (...) {
    crash = "unknown exception";
  }
  // A crash skips finish: the phase becomes "failed" and no end-of-scan line is logged.
  if (!crash.empty()) {
    logf("PANIC in the scan: %v", crash);
    std::lock_guard lk(mu_);
    prog_.Phase = "failed";
    prog_.Error = "internal error: " + crash;
    prog_.Elapsed = secondsSince(startedAt_);
  } else {
    finish(err);
  }
  {
    // done_ is set only after the final phase is stored, so once Wait returns, Progress shows it.
    std::lock_guard lk(doneMu_);
    done_ = true;
  }
  doneCv_.notify_all();
}

void Scan::finish(const base::Error& err) {
  std::string phase;
  int64_t files = 0;
  auto took = std::chrono::steady_clock::now() - startedAt_;
  {
    std::lock_guard lk(mu_);
    // A cancellation ends as "stopped". Any other error ends as "failed" with its text.
    if (err && base::IsCancelled(err)) {
      prog_.Phase = "stopped";
    } else if (err) {
      prog_.Phase = "failed";
      prog_.Error = err.text();
    } else {
      prog_.Phase = "done";
    }
    prog_.Elapsed = std::chrono::duration_cast<std::chrono::seconds>(took).count();
    phase = prog_.Phase;
    files = int64_t(files_.size());
  }
  logf("Scan of %s ended: %s, %d files, %s %s", Drive.ID, phase, files,
       base::DurationText(std::chrono::round<std::chrono::seconds>(took)),
       err ? err.text() : std::string());
}

void Scan::Stop() { stop_.request_stop(); }

void Scan::SkipDeep() {
  {
    std::lock_guard lk(mu_);
    skipDeep_ = true;
  }
  stop_.request_stop();
}

bool Scan::skipDeepAsked() const {
  std::lock_guard lk(mu_);
  return skipDeep_;
}

bool Scan::Running() const {
  std::lock_guard lk(doneMu_);
  return !done_;
}

void Scan::Wait() const {
  std::unique_lock lk(doneMu_);
  doneCv_.wait(lk, [this] { return done_; });
}

void Scan::Close() {
  Stop();
  Wait();
  // Blocks until every Lease has released its shared lock; closed_ keeps a repeated Close from
  // closing Dev twice.
  std::unique_lock lk(devMu_);
  if (closed_) return;
  closed_ = true;
  if (Dev) {
    base::Error err = Dev->Close();
    if (err) logf("closing the scanned drive: %v", err);
  }
}

Scan::Lease Scan::Use() {
  std::shared_lock lock(devMu_);
  // After Close the lock is dropped, so the returned Lease tests false.
  if (closed_) lock.unlock();
  return Lease(std::move(lock));
}

scan::Progress Scan::Progress() const {
  std::lock_guard lk(mu_);
  scan::Progress p = prog_;
  p.Files = int64_t(files_.size());
  // After the end, Elapsed stays as finish or task stored it.
  if (!p.Ended()) p.Elapsed = secondsSince(startedAt_);
  return p;
}

FilesView Scan::Files() const {
  std::lock_guard lk(mu_);
  return FilesView{files_.View(), version_};
}

found::FilePtr Scan::File(int64_t id) const {
  std::lock_guard lk(mu_);
  // An id is a position in files_.
  if (id < 0 || id >= int64_t(files_.size())) return nullptr;
  return files_.View().ptr(size_t(id));
}

void Scan::add(std::vector<found::File> files) {
  // Only the task appends, so the ids and the shared folder texts can be
  // settled before taking the lock; the lock is held just for the appends.
  size_t first;
  {
    std::lock_guard lk(mu_);
    // With 10 files stored, a batch of 3 gets ids 10, 11 and 12.
    first = files_.size();
  }
  // Files of one folder share one copy of its text. They mostly come one
  // folder after another, so the folder just looked up is tried first.
  base::Text given, shared;
  // Counted by kind here and into the map once.
  std::array<int64_t, size_t(found::Kind::Other) + 1> perKind{};
  for (size_t i = 0; i < files.size(); i++) {
    files[i].ID = int(first + i);
    perKind[size_t(files[i].Kind)]++;
    base::Text& dir = files[i].Dir;
    if (dir.empty()) continue;
    if (dir != given) {
      given = dir;
      // insert returns the copy already stored when an equal text exists, so every file of a
      // folder ends up sharing it.
      shared = *dirs_.insert(dir).first;
    }
    dir = shared;
  }
  std::lock_guard lk(mu_);
  for (auto& f : files) files_.Append(std::move(f));
  for (size_t k = 0; k < perKind.size(); k++)
    if (perKind[k]) prog_.Kinds[std::string(found::TextOf(found::Kind(k)))] += perKind[k];
  // Bumped once for each batch, so a reader can tell that the list has grown.
  version_++;
}

void Scan::setProg(const std::function<void(scan::Progress&)>& fn) {
  std::lock_guard lk(mu_);
  // fn runs under mu_, a non-recursive std::mutex, so it must not call any method that takes mu_.
  fn(prog_);
}

}  // namespace scan
