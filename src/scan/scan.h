// A scan: one search of one drive, run on a task of its own. The API starts
// it, then only reads it: a progress snapshot, the growing list of found
// files and single files by id. The scan owns its device and closes it in
// Close, after every reader of it (a preview or a recovery holding a Lease)
// has ended. Its task's pipeline sees it only as a Sink.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
#include "scan/sink.h"
#include "vol/device.h"
#include "vol/drive.h"

namespace scan {

// A consistent look at the file list.
struct FilesView {
  FileList list;
  int64_t version = 0;
};

class Scan final : public Sink {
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

  // The pipeline's finds, or a test's files.
  void add(std::vector<found::File> files) override;

 private:
  void task();
  void finish(const base::Error& err);
  void setProg(const std::function<void(scan::Progress&)>& fn) override;
  bool skipDeepAsked() const override;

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
