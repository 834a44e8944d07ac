// velmarine-recovery image SOURCE DEST: copies a drive (or an image file)
// into an image file with its map beside it, continuing an earlier copy to
// the same file, with a progress bar on a terminal.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "cli/cli.h"
#include "cli/command.h"
#include "cli/progress.h"
#include "cli/session.h"
#include "cli/signals.h"
#include "imaging/copier.h"
#include "imaging/target.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// Formats a time left as mm:ss, or as h:mm:ss from one hour on: 125 gives "02:05" and 3725 gives
// "1:02:05". A negative value means unknown and prints "--:--".
std::string clock(int64_t secs) {
  if (secs < 0) return "--:--";
  char s[32];
  if (secs >= 3600)
    std::snprintf(s, sizeof s, "%lld:%02lld:%02lld", (long long)secs / 3600, (long long)secs / 60 % 60,
                  (long long)secs % 60);
  else
    std::snprintf(s, sizeof s, "%02lld:%02lld", (long long)secs / 60, (long long)secs % 60);
  return s;
}

// Redraws one bar line from a snapshot: the done/size fraction, speed, unreadable bytes, time left
// and the copier's phase.
void showProgress(Bar& bar, const imaging::Progress& p) {
  bar.Show("Copying", p.Done, p.Size,
           SizeText(p.Done) + " / " + SizeText(p.Size) + "  " + SizeText(p.Speed) + "/s  unreadable " +
               SizeText(p.Bad) + "  left " + clock(p.Left) + "  " + p.Phase);
}

// The drive that SOURCE names: its id, or its device or image path.
std::optional<vol::Drive> findSource(vol::Platform& pf, const std::string& source) {
  // A default stop_token has no stop source, so this listing cannot be interrupted.
  base::Result<std::vector<vol::Drive>> drives = pf.Drives(std::stop_token());
  if (!drives) return std::nullopt;
  std::error_code ec;
  // Comparing canonical paths lets "./disk.img" or a symlink match a drive's path; the error_code
  // overloads keep a bad path from throwing.
  fs::path want = fs::weakly_canonical(source, ec);
  for (const vol::Drive& d : *drives) {
    // A drive id match is checked before the path match.
    if (d.ID == source) return d;
    std::error_code e2;
    if (!d.Path.empty() && fs::weakly_canonical(d.Path, e2) == want) return d;
  }
  return std::nullopt;
}

}  // namespace

int RunImage(const Args& args) {
  const std::string& source = args.positional[0];
  const std::string& destArg = args.positional[1];
  if (std::string bad = SpecialSource(source); !bad.empty()) {
    std::cerr << "velmarine-recovery image: " << bad << std::endl;
    return kSource;
  }
  std::error_code ec;
  std::vector<std::string> images;
  // A regular file is passed to the platform as an image so it appears among the drives; a device
  // path is not.
  if (fs::is_regular_file(source, ec)) images = {source};
  std::shared_ptr<vol::Platform> host = HostPlatform(images);
  vol::Platform& pf = *host;
  std::optional<vol::Drive> drive = findSource(pf, source);
  if (!drive) {
    std::cerr << "velmarine-recovery image: no drive or image file " << source << std::endl;
    return kSource;
  }
  base::Result<vol::DevicePtr> dev = pf.Open(*drive);
  if (!dev) {
    std::cerr << "velmarine-recovery image: " << dev.error().text() << std::endl;
    return kSource;
  }
  std::string dest = fs::absolute(destArg, ec).lexically_normal().string();
  // The destination is checked against the source drive and its size before the copier opens or
  // creates anything.
  imaging::TargetCheck c = imaging::CheckTarget(pf, *drive, (*dev)->Size(), dest);
  if (!c.ok) return TargetError("image", c.error, c.hint);
  imaging::Copier copier(*dev, dest);
  if (base::Status open = copier.Open(); !open) {
    std::cerr << "velmarine-recovery image: " << open.error().text() << std::endl;
    // A destination that cannot be opened is bad usage (2), since the source itself was readable.
    return kUsage;
  }
  std::cerr << (copier.Resumed() ? "Continuing the copy of " : "Copying ") << source << " ("
            << SizeText((*dev)->Size()) << ") to " << dest << std::endl;

  // Ctrl-C and SIGTERM stop the copy (its map is saved on the way out);
  // this thread waits for them while it draws the progress.
  StopSignals sig;
  std::stop_source stop;
  base::Status result;
  std::atomic<bool> finished = false;
  // The copy runs on a worker thread. result is written there and read here only after join, which
  // orders the two accesses.
  std::thread worker([&] {
    result = copier.Run(stop.get_token());
    finished = true;
  });
  Bar bar;
  bool interrupted = false;
  // Polls every 250 ms until the worker sets finished, redrawing the progress after each wait.
  while (!finished) {
    // Only the first signal requests a stop; later ones just keep the loop waiting for the worker
    // to return.
    if (sig.Wait(std::chrono::milliseconds(250)) && !interrupted) {
      interrupted = true;
      stop.request_stop();
    }
    showProgress(bar, copier.Snapshot());
  }
  worker.join();
  (void)(*dev)->Close();
  bar.Clear();

  imaging::Progress p = copier.Snapshot();
  std::cerr << "Copied " << SizeText(p.Done) << " of " << SizeText(p.Size) << ", " << SizeText(p.Bad)
            << " unreadable. Image: " << dest << ", map: " << copier.MapPath() << std::endl;
  // A cancelled copy exits with 130, and the message tells the user that running the same command
  // again continues the copy from its map.
  if (!result && base::IsCancelled(result.error())) {
    std::cerr << "Stopped; run the same command again to continue." << std::endl;
    return kInterrupted;
  }
  if (!result) {
    std::cerr << "velmarine-recovery image: " << result.error().text() << std::endl;
    return kIncomplete;
  }
  // The copy counts as complete only with no unreadable bytes and no untried ones left.
  return p.Bad == 0 && p.Untried == 0 ? kOK : kIncomplete;
}

}  // namespace cli
