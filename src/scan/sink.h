// What the scan task's pipeline sees of its scan: the drive it reads and what
// the caller asked for, and where its finds, its progress and its log lines
// go. Scan is the one implementation; the pipeline reaches nothing else of it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/format.h"
#include "base/result.h"
#include "base/time.h"
#include "found/file.h"
#include "vol/bitmap.h"
#include "vol/device.h"
#include "vol/drive.h"

namespace scan {

// One stretch of the drive the scan read: a partition, or the whole volume.
struct Scanned {
  std::string Name;  // "Partition 1 (NTFS, 20 GB)"; empty for a volume
  int64_t Start = 0;
  int64_t Size = 0;
  std::string FS;    // the file system found there ("NTFS", "FAT32" ...); empty when none
  bool Read = false; // its file system's records were read (not only searched by content)
  friend bool operator==(const Scanned&, const Scanned&) = default;
};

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
  std::vector<scan::Scanned> Scanned;  // not in the JSON: what was read, for the command line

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

class Sink {
 public:
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  const vol::Drive Drive;  // copied at start
  const vol::DevicePtr Dev;
  const base::LogFn Log;
  const Options& options() const { return opts_; }
  // The allocation maps that rate deep-scan finds; only the task touches them.
  std::vector<Area> maps;

  // Appends the files with ids in list order and raises the list's version
  // by one, also for an empty list.
  virtual void add(std::vector<found::File> files) = 0;
  // Changes the progress under the scan's lock.
  virtual void setProg(const std::function<void(Progress&)>& fn) = 0;
  // Whether the user asked to skip the rest of the deep scan.
  virtual bool skipDeepAsked() const = 0;
  template <class... A>
  void logf(std::string_view fmt, const A&... args) const {
    base::Logf(Log, fmt, args...);
  }

 protected:
  Sink(vol::Drive drive, vol::DevicePtr dev, Options opts, base::LogFn log)
      : Drive(std::move(drive)), Dev(std::move(dev)), Log(std::move(log)), opts_(std::move(opts)) {}
  ~Sink() = default;

 private:
  const Options opts_;
};

}  // namespace scan
