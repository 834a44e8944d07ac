// Copying a drive, failing or not, into an image file on another drive.
//
// The copy reads gently and keeps a map of what it has done (map.h) beside
// the image, so that a stopped or crashed copy resumes where it was:
//   1. copying, pass 1: large reads in order; on a read error the failed
//      read is marked untrimmed and the copy skips ahead, doubling the skip
//      while errors follow each other, so a bad area is not hammered;
//   2. copying, pass 2: each skipped area is read from both of its ends
//      until a read fails there; what lies between joins the failed areas;
//   3. trimming: each failed area is read sector by sector from both edges
//      up to the first bad sector on each side;
//   4. scraping: the inside of what remains is read sector by sector;
//   5. retrying: bad sectors are read again, a bounded number of times.
// Unreadable sectors stay zeros in the image. Runs of zeros are not written
// (they stay holes, so the image is sparse where the file system allows).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "base/context.h"
#include "base/format.h"
#include "base/result.h"
#include "imaging/map.h"
#include "vol/device.h"

namespace imaging {

struct Options {
  int64_t Block = 1 << 20;       // read size of the copying passes
  int64_t MinSkip = 64 << 10;    // first skip after a failed read
  int64_t MaxSkip = 1ll << 30;   // skips grow up to this (and 1 % of the drive)
  int Retries = 2;               // passes over bad sectors
  std::chrono::milliseconds SaveEvery{10000};  // how often the map is saved
};

// What the copy has done so far.
struct Progress {
  std::string Phase;    // "copying", "trimming", "scraping", "retrying", "finished"
  int Pass = 1;
  int64_t Pos = 0;      // where it reads now
  int64_t Size = 0;     // the source's size
  int64_t Done = 0;     // bytes copied
  int64_t Bad = 0;      // bytes that failed and are not copied (yet)
  int64_t Untried = 0;  // bytes not read yet
  int64_t Speed = 0;    // bytes per second read lately
  int64_t Left = -1;    // seconds the rest should take; -1 unknown
};

// The map file of an image: the image's path with ".map" added.
std::string MapPathFor(const std::string& image);

class Copier {
 public:
  // src is read only; image and map are written. log may be empty.
  Copier(vol::DevicePtr src, std::string image, Options opt = {}, base::LogFn log = {});
  ~Copier();
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;

  // Creates the image (as large as the source, all holes) and its map, or
  // resumes when both exist. Fails when only one of them exists, when the
  // map does not fit the source, or when either cannot be written.
  base::Status Open();
  // Copies until finished, cancelled or failed; the map is saved and the
  // image closed on every way out. Ends with the cancellation when stopped;
  // a write that fails (the target drive is full) ends the copy with that
  // error.
  base::Status Run(base::Context ctx);

  Progress Snapshot() const;
  Map MapCopy() const;
  bool Resumed() const { return resumed_; }
  const std::string& ImagePath() const { return image_; }
  const std::string& MapPath() const { return mapPath_; }

 private:
  using clock = std::chrono::steady_clock;
  struct readOutcome {
    int64_t good;  // bytes delivered from the start of the range
    bool ok;       // the whole range was read
  };

  base::Status copyForward(base::Context& ctx);
  base::Status copyEnds(base::Context& ctx);
  base::Status trim(base::Context& ctx);
  base::Status scrape(base::Context& ctx);
  base::Status retry(base::Context& ctx, int pass);
  // Reads [pos, pos+len), writes what arrived and marks it; the rest of
  // the range is marked failedStatus. Returns what was read.
  base::Result<readOutcome> copyRange(int64_t pos, int64_t len, char failedStatus);
  base::Status writeImage(const uint8_t* p, int64_t len, int64_t pos);
  Block nextWith(int64_t pos, char st) const;
  void mark(int64_t pos, int64_t len, char st);
  void setPhase(char st, int pass, int64_t pos);
  base::Status maybeSave();
  base::Status save();
  base::Status zeroUncopied();
  int64_t sector() const;

  vol::DevicePtr src_;
  std::string image_, mapPath_;
  Options opt_;
  base::LogFn log_;
  int fd_ = -1;
  int64_t flushedTo_ = 0;  // the first pass has started writeback up to here
  bool resumed_ = false;
  // The read buffer, page-aligned for the device's direct reads.
  static constexpr size_t kBufAlign = 4096;
  struct AlignedFree {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(kBufAlign)); }
  };
  std::unique_ptr<uint8_t[], AlignedFree> buf_;
  std::string started_;  // start time, for the map's comments

  mutable std::mutex mu_;  // map_, speed figures
  Map map_;
  clock::time_point lastSave_;
  clock::time_point winStart_;
  int64_t winBytes_ = 0, speed_ = 0;
};

}  // namespace imaging
