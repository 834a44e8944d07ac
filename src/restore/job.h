// The recovery job: copies chosen found files from the scanned drive into a
// target folder, one after the other, with progress, salvage of unreadable
// sectors, safe names, no overwriting and a plain-text report.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/format.h"
#include "base/result.h"
#include "found/content.h"
#include "found/file.h"
#include "vol/device.h"

namespace restore {

// Cancellation and progress go by chunks of 4 MiB. Within a chunk the bytes
// move in pieces of 256 KiB through one buffer per job: a buffer that stays
// in the processor's cache makes the copy about a tenth cheaper than one
// that spans the whole chunk.
inline constexpr size_t kChunk = 4 << 20;
inline constexpr size_t kIoPiece = 256 << 10;
inline constexpr size_t kSalvageBlock = 512;
inline constexpr char kReportName[] = "Velmarine Recovery report.txt";

struct Progress {
  int Files = 0;
  int Done = 0;  // recovered or failed
  int64_t Bytes = 0;
  int64_t BytesDone = 0;  // counted per chunk written
  std::string Current;
};

struct Result {
  std::string Folder;
  int Recovered = 0;  // damaged ones included
  int Damaged = 0;
  int Failed = 0;
  int64_t Bytes = 0;
  std::vector<std::string> Problems;  // "path: error", one per failed file
  std::string Report;                 // empty when the report could not be written
  std::string ReportXml;              // the DFXML report; empty when it could not be written
  std::string ReportCsv;              // the CSV report; empty when it could not be written
  int64_t Seconds = 0;
};

void to_json(nlohmann::json& j, const Progress& p);
void to_json(nlohmann::json& j, const Result& r);

// What Run gives back: a result whenever the target folder could be made
// (also when stopped), and the cancellation when the job was stopped.
struct RunOutcome {
  std::optional<Result> result;
  base::Error err;
};

class Folder;

class Job {
 public:
  std::shared_ptr<vol::ReaderAt> Dev;   // the scanned drive
  std::vector<found::FilePtr> Files;    // recovered in this order
  std::string Target;                   // the destination folder
  std::string DriveName;                // first folder level when Keep; empty for none
  bool Keep = false;                    // recreate each file's folders under Target
  found::HostOpener OpenHost;           // for files read from the host's file system
  base::LogFn Log;
  std::string Source;                   // the scanned drive's device or image file, for the reports
  std::string Version;                  // of this program, for the reports

  RunOutcome Run(base::Context ctx);
  // A copy of the progress; may be called from any thread.
  restore::Progress Progress() const;

 private:
  struct Dest {
    std::vector<std::string> dirs;  // cleaned folder names below Target
    std::string name;               // the free name in that folder
    std::string rel;                // dirs and name joined with "/"
  };
  struct Copied {
    std::string remark;  // empty when undamaged
    base::Error err;
    int64_t zeroed = 0;  // bytes written as zeros
    std::string sha256;  // of the bytes written
  };

  static Copied failed(base::Error err);
  Dest destination(const Folder& target, const found::File& f) const;
  Copied copy(const base::Context& ctx, const Folder& target, const found::File& f,
              const Dest& dest, std::vector<uint8_t>& buf);
  void addDone(int64_t n);

  mutable std::mutex mu_;
  restore::Progress prog_;
};

// Re-reads the part of a piece from the block holding its first undelivered
// byte on, in 512-byte blocks; a block that still fails with an error other
// than end-of-data is zeroed. chunk holds what the first read delivered.
// Returns the count of bytes left empty, or the cancellation.
base::Result<int64_t> Salvage(const base::Context& ctx, vol::ReaderAt& r, base::MutableByteSpan chunk,
                              int64_t off, size_t good);

}  // namespace restore
