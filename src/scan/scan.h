// A scan: one search of one drive, run on a task of its own. The API starts
// it, then only reads it: a progress snapshot, the growing list of found
// files and single files by id. The scan owns its device and closes it in
// Close, after every reader of it (a preview or a recovery holding a Lease)
// has ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/format.h"
#include "base/result.h"
#include "base/text.h"
#include "base/time.h"
#include "found/file.h"
#include "scan/file_list.h"
#include "vol/bitmap.h"
#include "vol/device.h"
#include "vol/drive.h"

namespace scan {

// The scan's progress. Phase is "quick", "partitions", "trim", "restore" or
// "deep" while running, "done", "stopped" or "failed" at the end. Done and
// Total count in the phase's own unit.
struct Progress {
  std::string Phase;                 // "phase"
  int64_t Done = 0;                  // "done"
  int64_t Total = 0;                 // "total"
  int64_t Files = 0;                 // "files": files in the list
  std::map<std::string, int64_t> Kinds;  // "kinds": listed files per kind
  std::string FS;                    // "fs": the file system being read, or empty
  bool Deep = false;                 // "deep": a deep scan was asked for
  bool DeepAll = false;              // "deepAll": the deep scan covers the whole device
  base::Time Started;                // "started"
  int64_t Elapsed = 0;               // "elapsed": whole seconds
  std::string Error;                 // "error", omitted when empty
  std::string Notice;                // "notice", omitted when empty
  bool QuickEnd = false;             // "quickEnd": the quick part is over and listed

  // Whether the phase is one of the end phases.
  bool Ended() const { return Phase == "done" || Phase == "stopped" || Phase == "failed"; }
};

void to_json(nlohmann::json& j, const Progress& p);

// What the caller asks for; every field may be empty.
struct Options {
  bool Deep = false;                  // run the deep scan after the quick scan
  std::vector<found::File> Recycle;   // files in the drive's Recycle Bin now; listed first
  // The drive's restore points.
  std::function<std::vector<vol::RestorePoint>()> Restore;
  // Opens a restore point's snapshot by its device path.
  std::function<base::Result<vol::DevicePtr>(const std::string& devicePath)> OpenRestore;
  // Whether a folder\name path exists on the drive's live volume.
  std::function<bool(const std::string& path)> Exists;
};

// One stretch of the device with the allocation map that covers it. The
// bitmap's Base is relative to off.
struct Area {
  int64_t off = 0;
  int64_t end = 0;  // exclusive
  std::shared_ptr<const vol::Bitmap> bm;
};

// A consistent look at the file list.
struct FilesView {
  FileList list;
  int64_t version = 0;
};

class Scan {
 public:
  // Starts the scan task and returns at once. log may be null.
  static std::shared_ptr<Scan> Start(vol::Drive drive, vol::DevicePtr dev, Options opts,
                                     base::LogFn log);

  // A scan whose task is not started (the pipeline's own tests drive it).
  Scan(vol::Drive drive, vol::DevicePtr dev, Options opts, base::LogFn log);
  // Stops the task, waits for it and closes the device.
  ~Scan();
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  // Cancels the task; it ends "stopped" at its next check.
  void Stop();
  // Asks to skip the rest of the deep scan: the scan then ends "done" with a
  // notice. A cancellation that reaches an earlier phase still ends it "stopped".
  void SkipDeep();
  // True until the task has ended.
  bool Running() const;
  // Blocks until the task has ended.
  void Wait() const;
  // Stop, Wait, then closes the device once no reader holds it. Safe to repeat.
  void Close();

  // Keeps the device open for a reader while the lease lives: Close waits
  // for every lease to end. An empty lease (false) after Close.
  class Lease {
   public:
    explicit operator bool() const { return lock_.owns_lock(); }

   private:
    friend class Scan;
    explicit Lease(std::shared_lock<std::shared_mutex> l) : lock_(std::move(l)) {}
    std::shared_lock<std::shared_mutex> lock_;
  };
  [[nodiscard]] Lease Use();

  // A snapshot; Elapsed is live while the scan runs.
  scan::Progress Progress() const;
  // The list as it is now and its version.
  FilesView Files() const;
  // The file with this id, or null.
  found::FilePtr File(int64_t id) const;

  const vol::Drive Drive;  // copied at start
  const vol::DevicePtr Dev;
  const base::LogFn Log;

  // ---- For the scan task only (the pipeline in src/scan). ----

  // Appends the files with ids in list order and raises the version by one,
  // also for an empty list.
  void add(std::vector<found::File> files);
  // Changes the progress under the lock.
  void setProg(const std::function<void(scan::Progress&)>& fn);
  bool skipDeepAsked() const;
  const Options& options() const { return opts_; }
  base::Context context() const { return stop_.get_token(); }
  template <class... A>
  void logf(std::string_view fmt, const A&... args) const {
    base::Logf(Log, fmt, args...);
  }
  // The allocation maps that rate deep-scan finds; only the task touches them.
  std::vector<Area> maps;

 private:
  void task();
  void finish(const base::Error& err);

  Options opts_;
  std::stop_source stop_;
  std::chrono::steady_clock::time_point startedAt_;

  mutable std::mutex mu_;  // files_, prog_, skipDeep_, version_
  FileStore files_;
  std::unordered_set<base::Text> dirs_;  // the folders of the files; only add touches it
  scan::Progress prog_;
  bool skipDeep_ = false;
  int64_t version_ = 0;

  mutable std::mutex doneMu_;
  mutable std::condition_variable doneCv_;
  bool done_ = true;  // a scan without a task counts as ended

  std::shared_mutex devMu_;
  bool closed_ = false;

  std::thread thread_;
};

using ScanPtr = std::shared_ptr<Scan>;

}  // namespace scan
