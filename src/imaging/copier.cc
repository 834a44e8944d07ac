/*
 * Copies a source device into a sparse image and records the state of every byte range in a Map
 * saved beside it. Open creates or resumes the image and the map. Run then steps through the
 * phases in order. Each phase finds ranges with its own status through nextWith and reads them
 * with copyRange, which writes what arrived and marks the map. mark, setPhase, Snapshot and
 * MapCopy share map_ and the speed window under mu_, so progress can be read while Run works. save
 * syncs the image before it writes the map.
 */
#include "imaging/copier.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/time.h"
#include "imaging/image_file.h"

namespace imaging {

namespace fs = std::filesystem;

namespace {

// Rounds down to a multiple of a; e.g. alignDown(1500, 512) = 1024.
int64_t alignDown(int64_t v, int64_t a) { return v - v % a; }

// At most this many read errors are written to the log per run: a dying
// drive can fail millions of sectors.
constexpr int kLoggedErrors = 50;

// How much the first pass writes before it starts writing it to the drive.
constexpr int64_t kWriteback = 8 << 20;

std::string localTime(base::Time t) {
  base::Civil c = base::LocalCivil(t);
  char s[32];
  std::snprintf(s, sizeof s, "%04lld-%02d-%02d %02d:%02d:%02d", (long long)c.year, c.month, c.day, c.hour,
                c.min, c.sec);
  return s;
}

// Gives the phase word that Progress shows for a map status; an unknown status reads as copying.
std::string phaseName(char st) {
  switch (st) {
    case kUntried: return "copying";
    case kUntrimmed: return "trimming";
    case kUnscraped: return "scraping";
    case kBad: return "retrying";
    case kCopied: return "finished";
  }
  return "copying";
}

}  // namespace

std::string MapPathFor(const std::string& image) { return image + ".map"; }

Copier::Copier(vol::DevicePtr src, std::string image, Options opt, base::LogFn log)
    : src_(std::move(src)),
      image_(std::move(image)),
      mapPath_(MapPathFor(image_)),
      opt_(opt),
      log_(std::move(log)),
      buf_(nullptr) {
  // Block and MinSkip are cut to whole sectors, but never below one sector. MaxSkip is also held
  // to 1% of the source, yet never under MinSkip. For example, a 10,000,000,000-byte source with
  // 512-byte sectors caps skips at 99,999,744 bytes.
  opt_.Block = std::max<int64_t>(alignDown(opt_.Block, sector()), sector());
  opt_.MinSkip = std::max<int64_t>(alignDown(opt_.MinSkip, sector()), sector());
  int64_t maxSkip = std::min(opt_.MaxSkip, alignDown(src_->Size() / 100, sector()));
  opt_.MaxSkip = std::max(opt_.MinSkip, maxSkip);
}

Copier::~Copier() {
  if (fd_ >= 0) CloseImage(fd_);
}

// A device that reports a smaller or zero sector size is treated as having 512-byte sectors.
int64_t Copier::sector() const { return std::max(src_->SectorSize(), 512); }

base::Status Copier::Open() {
  // The buffer holds Block bytes and is allocated once. No phase reads more than Block, because
  // trimming and scraping read at most one sector and Block is at least one sector.
  buf_.reset(new (std::align_val_t(kBufAlign), std::nothrow) uint8_t[size_t(opt_.Block)]);
  if (!buf_) return base::Error("out of memory");
  started_ = localTime(base::Time::Now());
  int64_t size = src_->Size();

  std::error_code ec;
  // A pipe or a device in either place would block the copy or take its
  // bytes somewhere else.
  for (const std::string& p : {image_, mapPath_})
    if (fs::exists(p, ec) && !fs::is_regular_file(p, ec)) return base::Error(p + " is not a regular file");
  // Both files present means resume, neither means a new copy, and only one of them is an error.
  bool haveImage = fs::exists(image_, ec);
  bool haveMap = fs::exists(mapPath_, ec);
  if (haveMap && !haveImage)
    return base::Error("there is a map file " + mapPath_ + ", but no image beside it");
  if (haveImage && !haveMap)
    return base::Error("the file " + image_ + " is already there, without a map of a copy");

  if (haveImage) {
    TRY_ASSIGN(std::string text, ReadMapFile(mapPath_));
    base::Result<Map> m = Parse(text, size);
    if (!m) return base::Error::Wrap("the map " + mapPath_ + " cannot be used", m.error());
    m->Settle();
    TRY_ASSIGN(fd_, OpenImage(image_, size, false));
    std::lock_guard lock(mu_);
    map_ = std::move(*m);
    resumed_ = true;
  } else {
    fs::path parent = fs::path(image_).parent_path();
    // A failure to create the folders is ignored here (it goes to ec); opening the image comes
    // next.
    if (!parent.empty()) fs::create_directories(parent, ec);
    TRY_ASSIGN(fd_, OpenImage(image_, size, true));
    {
      std::lock_guard lock(mu_);
      map_ = Map(size);
    }
    // If the first map cannot be written, the new image is closed and deleted. Otherwise a lone
    // image would make every later Open fail.
    if (base::Status st = save(); !st) {
      CloseImage(fd_);
      fd_ = -1;
      fs::remove(image_, ec);
      return st;
    }
  }
  // The save timer and the speed window both start when the copy is opened.
  lastSave_ = winStart_ = clock::now();
  return {};
}

base::Status Copier::Run(base::Context ctx) {
  if (fd_ < 0) return base::Error("the copy was not opened");
  Map at = MapCopy();
  base::Status st;
  // Pass 1 runs only on a fresh copy or on one resumed during pass 1. Each later phase returns at
  // once when no range has its status, so a resumed copy goes straight to the phase it stopped in.
  if (at.curStatus == kUntried && at.curPass == 1) st = copyForward(ctx);
  if (st && at.curStatus != kCopied) st = copyEnds(ctx);
  if (st && at.curStatus != kCopied) st = trim(ctx);
  if (st && at.curStatus != kCopied) st = scrape(ctx);
  // A copy stopped while retrying goes on from its saved pass; otherwise passes run from 1 to
  // Retries, and Retries 0 does no retrying.
  if (st && at.curStatus != kCopied)
    for (int pass = at.curStatus == kBad ? at.curPass : 1; st && pass <= opt_.Retries; pass++)
      st = retry(ctx, pass);
  if (st) {
    // A resumed image may hold older bytes where the map says nothing
    // was copied; the copy promises zeros there.
    if (resumed_) st = zeroUncopied();
    if (st) setPhase(kCopied, 1, src_->Size());
  }
  // The map is saved on every way out, also after a cancellation or a failed phase. The phase's
  // error is returned first, and a save error is then only logged.
  base::Status saved = save();
  // The copy has ended: the image is let go, so that a new copy can take it
  // up while this one is still shown (Windows lets one writer hold it).
  CloseImage(fd_);
  fd_ = -1;
  if (!st) {
    if (!saved && log_) log_(base::Sprintf("image: the map could not be saved: %v", saved.error()));
    return st;
  }
  return saved;
}

base::Status Copier::copyForward(base::Context& ctx) {
  int64_t pos;
  {
    std::lock_guard lock(mu_);
    // Starts from the saved position, so a resumed first pass continues where it stopped.
    pos = map_.curPos;
  }
  int64_t skip = opt_.MinSkip;
  int logged = 0;
  while (true) {
    if (ctx.stop_requested()) return base::Cancelled();
    Block b = nextWith(pos, kUntried);
    if (b.size == 0) break;
    pos = b.pos;
    // Each read ends at the next Block boundary, so reads line up again after a skip; e.g. Block 1
    // MiB at pos 1.5 MiB gives a 0.5 MiB read.
    int64_t len = std::min(opt_.Block - pos % opt_.Block, b.end() - pos);
    TRY_ASSIGN(readOutcome out, copyRange(pos, len, kUntrimmed));
    pos += len;
    // The written bytes go to the drive while the next ones are read.
    if (pos - flushedTo_ >= kWriteback || pos < flushedTo_) {
      // The writeback range starts at flushedTo_, or at this read's start if that is earlier, and
      // ends at pos.
      StartWriteback(fd_, std::min(flushedTo_, pos - len), pos - std::min(flushedTo_, pos - len));
      flushedTo_ = pos;
    }
    if (out.ok) {
      skip = opt_.MinSkip;
    } else {
      // logged counts over the whole pass, so only the first kLoggedErrors failures are logged.
      if (log_ && logged++ < kLoggedErrors)
        log_(base::Sprintf("image: read error at %d (%d bytes), skipping %d bytes", pos - len + out.good,
                           len - out.good, skip));
      pos += skip;  // the skipped area stays untried for the second pass
      // The skip doubles while reads keep failing (64 KiB, 128 KiB, 256 KiB and so on) up to
      // MaxSkip, and a good read resets it to MinSkip.
      skip = std::min(skip * 2, opt_.MaxSkip);
    }
    TRY(maybeSave());
  }
  return {};
}

// Reads the map under mu_, because Snapshot may read it at the same time. Callers take size 0 to
// mean that no block is left.
Block Copier::nextWith(int64_t pos, char st) const {
  std::lock_guard lock(mu_);
  return map_.NextWith(pos, st);
}

base::Status Copier::copyEnds(base::Context& ctx) {
  if (nextWith(0, kUntried).size == 0) return {};  // nothing for this phase
  setPhase(kUntried, 2, 0);
  int64_t pos = 0;
  while (true) {
    if (ctx.stop_requested()) return base::Cancelled();
    Block b = nextWith(pos, kUntried);
    if (b.size == 0) break;
    int64_t p = b.pos, e = b.end();
    while (p < e) {
      if (ctx.stop_requested()) return base::Cancelled();
      int64_t len = std::min(opt_.Block, e - p);
      TRY_ASSIGN(readOutcome out, copyRange(p, len, kUntrimmed));
      p += len;
      // A failed read stops the forward walk. copyRange has already copied the part read before
      // the error and marked the rest of that read untrimmed.
      if (!out.ok) break;
      TRY(maybeSave());
    }
    while (e > p) {
      if (ctx.stop_requested()) return base::Cancelled();
      int64_t len = std::min(opt_.Block, e - p);
      TRY_ASSIGN(readOutcome out, copyRange(e - len, len, kUntrimmed));
      e -= len;
      if (!out.ok) break;
      TRY(maybeSave());
    }
    // Between the two failures: left to trimming and scraping.
    if (p < e) mark(p, e - p, kUntrimmed);
    // The next search starts past this whole block, so the areas marked here are not visited again
    // in this pass.
    pos = b.end();
  }
  return {};
}

base::Status Copier::trim(base::Context& ctx) {
  if (nextWith(0, kUntrimmed).size == 0) return {};  // nothing for this phase
  setPhase(kUntrimmed, 1, 0);
  const int64_t sec = sector();
  int64_t pos = 0;
  while (true) {
    Block b = nextWith(pos, kUntrimmed);
    if (b.size == 0) break;
    int64_t p = b.pos, e = b.end();
    while (p < e) {
      if (ctx.stop_requested()) return base::Cancelled();
      // The forward walk moves one sector at a time; a first partial sector only reaches the next
      // boundary.
      int64_t len = std::min(sec - p % sec, e - p);
      TRY_ASSIGN(readOutcome out, copyRange(p, len, kBad));
      p += len;
      if (!out.ok) break;
    }
    while (e > p) {
      if (ctx.stop_requested()) return base::Cancelled();
      // The backward walk takes the last sector-aligned piece, but never goes below p, so the two
      // sides cannot overlap; e.g. sec 512, p 0 and e 2000 give q 1536.
      int64_t q = std::max(p, alignDown(e - 1, sec));
      TRY_ASSIGN(readOutcome out, copyRange(q, e - q, kBad));
      e = q;
      if (!out.ok) break;
    }
    // What neither side reached is left for scraping. copyRange has already marked the failed
    // sector on each side as bad.
    if (p < e) mark(p, e - p, kUnscraped);
    pos = b.end();
    TRY(maybeSave());
  }
  return {};
}

base::Status Copier::scrape(base::Context& ctx) {
  if (nextWith(0, kUnscraped).size == 0) return {};  // nothing for this phase
  setPhase(kUnscraped, 1, 0);
  const int64_t sec = sector();
  int64_t pos = 0;
  while (true) {
    Block b = nextWith(pos, kUnscraped);
    if (b.size == 0) break;
    // Every sector of the area is read once. A read error does not stop the loop: copyRange only
    // marks the sector bad, and just a failed image write ends the phase.
    for (int64_t p = b.pos; p < b.end();) {
      if (ctx.stop_requested()) return base::Cancelled();
      int64_t len = std::min(sec - p % sec, b.end() - p);
      TRY(copyRange(p, len, kBad));
      p += len;
      TRY(maybeSave());
    }
    pos = b.end();
  }
  return {};
}

base::Status Copier::retry(base::Context& ctx, int pass) {
  if (nextWith(0, kBad).size == 0) return {};
  setPhase(kBad, pass, 0);
  const int64_t sec = sector();
  int64_t pos = 0;
  while (true) {
    Block b = nextWith(pos, kBad);
    if (b.size == 0) break;
    for (int64_t p = b.pos; p < b.end();) {
      if (ctx.stop_requested()) return base::Cancelled();
      int64_t len = std::min(sec - p % sec, b.end() - p);
      // A sector that reads now becomes copied; one that fails stays bad for the next pass.
      TRY(copyRange(p, len, kBad));
      p += len;
      TRY(maybeSave());
    }
    pos = b.end();
  }
  return {};
}

base::Result<Copier::readOutcome> Copier::copyRange(int64_t pos, int64_t len, char failedStatus) {
  base::MutableByteSpan span(buf_.get(), size_t(len));
  base::ReadResult r = src_->ReadAt(span, pos);
  bool ok = int64_t(r.n) >= len;
  // A short read keeps only the whole sectors from the start. For example, len 4096 with 1300
  // bytes delivered and 512-byte sectors writes 1024 bytes, and the other 3072 get failedStatus.
  int64_t good = ok ? len : alignDown(int64_t(r.n), sector());
  if (good > 0) {
    // The image is written before the map marks the range copied, so the map never claims bytes
    // that were never written.
    TRY(writeImage(buf_.get(), good, pos));
    mark(pos, good, kCopied);
  }
  if (!ok) mark(pos + good, len - good, failedStatus);
  return readOutcome{good, ok};
}

base::Status Copier::writeImage(const uint8_t* p, int64_t len, int64_t pos) {
  // A fresh image is all holes until written; a resumed one may hold
  // older bytes, so its zero runs are punched (or written) instead.
  return WriteSparse(fd_, p, len, pos, !resumed_);
}

void Copier::mark(int64_t pos, int64_t len, char st) {
  std::lock_guard lock(mu_);
  map_.Set(pos, len, st);
  // curPos follows the latest range, so Progress and a resumed copy start from there.
  map_.curPos = pos + len;
  if (st != kCopied) return;
  winBytes_ += len;
  auto now = clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - winStart_).count();
  // Speed is measured over windows of at least two seconds of copied bytes; e.g. 300,000,000 bytes
  // in 2,500 ms gives 120,000,000 bytes a second.
  if (ms >= 2000) {
    speed_ = winBytes_ * 1000 / ms;
    winBytes_ = 0;
    winStart_ = now;
  }
}

void Copier::setPhase(char st, int pass, int64_t pos) {
  {
    std::lock_guard lock(mu_);
    map_.curStatus = st;
    map_.curPass = pass;
    map_.curPos = pos;
  }
  if (log_) log_(base::Sprintf("image: %s", PhaseComment(st, pass)));
  // The phase is saved at once, so that a resumed copy continues there.
  if (base::Status s = save(); !s && log_) log_(base::Sprintf("image: %v", s.error()));
}

base::Status Copier::maybeSave() {
  // lastSave_ is set by save itself, so every kind of save restarts this interval.
  if (clock::now() - lastSave_ < opt_.SaveEvery) return {};
  return save();
}

base::Status Copier::save() {
  lastSave_ = clock::now();
  // The image's bytes reach the disk before the map that vouches for them.
  TRY(SyncImage(fd_));
  Map m = MapCopy();
  std::vector<std::string> comments = {
      "Mapfile. Created by Velmarine File Recovery",
      "Start time:   " + started_,
      "Current time: " + localTime(base::Time::Now()),
      PhaseComment(m.curStatus, m.curPass),
  };
  return WriteMapFile(mapPath_, Format(m, comments));
}

// Every block that is not copied is zeroed, whatever its status, so the resumed image holds zeros
// wherever the map reports nothing copied.
base::Status Copier::zeroUncopied() {
  Map m = MapCopy();
  for (const Block& b : m.Blocks())
    if (b.status != kCopied) TRY(ZeroRange(fd_, b.pos, b.size));
  return {};
}

Progress Copier::Snapshot() const {
  std::lock_guard lock(mu_);
  Progress p;
  Totals t = map_.Sum();
  p.Phase = phaseName(map_.curStatus);
  p.Pass = map_.curPass;
  p.Pos = map_.curPos;
  p.Size = map_.Size();
  p.Done = t.copied;
  p.Bad = t.failed();
  p.Untried = t.untried;
  p.Speed = speed_;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - winStart_).count();
  // The open window's rate replaces the stored speed after 250 ms, but only while no speed is
  // known yet or once the window has run 4 s without closing, as happens when reads keep failing.
  // E.g. 1,000,000 bytes in 500 ms with speed_ 0 shows 2,000,000 bytes a second.
  if (ms >= 250 && (speed_ == 0 || ms >= 4000)) p.Speed = winBytes_ * 1000 / ms;
  // The time left counts untried, untrimmed and unscraped bytes but not bad ones; e.g. 600,000,000
  // bytes at 20,000,000 a second gives 30 s.
  int64_t rest = t.untried + t.untrimmed + t.unscraped;
  if (map_.curStatus == kCopied) p.Left = 0;
  else if (p.Speed > 0) p.Left = rest / p.Speed;
  return p;
}

Map Copier::MapCopy() const {
  std::lock_guard lock(mu_);
  return map_;
}

}  // namespace imaging
