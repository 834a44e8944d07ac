// What the scan pipeline needs of a file-system reader: one walk that
// reports every live and deleted file it finds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "found/file.h"

namespace found {

// Progress within the reader's own unit (bytes of the MFT read / its size for
// NTFS; folders visited / 0 for FAT and exFAT).
using ProgressFn = std::function<void(int64_t done, int64_t total)>;
// Called once per found file, from the scanning thread. The file is not yet
// finished with Finish() unless the reader says so.
using AddFn = std::function<void(File&& f)>;

// Damage a reader met and worked around (a backup copy used, records that
// could not be read): the scan logs it and tells the user in its notice.
struct Trouble {
  std::string log;     // a short technical line
  std::string notice;  // a sentence for the user
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Walks the file system. A null progress means none is reported. Returns
  // the context's cancellation when it is cancelled.
  virtual base::Status Scan(base::Context ctx, const ProgressFn& progress, const AddFn& add) = 0;
  // What was met so far, opening included, in order; empty for a volume
  // that read cleanly.
  virtual std::vector<Trouble> Troubles() const { return {}; }
  // During Scan, from before the first file it reports: at most how many
  // files the walk reports, so that the caller can make room for them all
  // at once; 0 when it does not know.
  virtual size_t Expected() const { return 0; }
};

}  // namespace found
