/*
 * Runs the image subcommand. It resolves SOURCE to a drive of the host platform, opens it and
 * checks DEST as a target. An imaging::Copier then copies on a worker thread while the main thread
 * waits for stop signals and redraws the bar about four times a second. A first signal requests a
 * stop through the copier's stop token, and the final snapshot decides the exit code. Codes 3 and
 * 2 end the command before any copying starts.
 */
#include "cmd/recovery/image_cmd.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "cli/progress.h"
#include "cli/session.h"
#include "cli/signals.h"
#include "imaging/copier.h"
#include "imaging/target.h"

namespace imagecmd {

namespace {

namespace fs = std::filesystem;

constexpr const char* kHelp =
    "usage: velmarine-recovery image SOURCE DEST\n"
    "\n"
    "Copies SOURCE, a drive or a disk image file, into the image file DEST on\n"
    "another drive, gently: the readable areas first, then the areas around read\n"
    "errors, then single sectors. Unreadable sectors stay zeros. DEST.map keeps\n"
    "which areas were copied, in GNU ddrescue's mapfile format; running the same\n"
    "command again continues a stopped copy. SOURCE is a drive id as\n"
    "\"velmarine-recovery drives\" prints it, a device path, or an image file; it\n"
    "is only read.\n"
    "\n"
    "Exit codes: 0 every byte was read, 1 some stayed unreadable or the copy could\n"
    "not go on, 2 bad usage or a target that cannot be used, 3 the source could\n"
    "not be read, 130 stopped by Ctrl-C.\n";

// Uses binary units, unlike cli::SizeText: it divides by 1024 up to PB. Counts below 1024 print
// exactly, and values of 100 or more drop the decimal. For example, 1536 gives "1.5 KB" and
// 268,435,456,000 gives "250 GB".
std::string sizeText(int64_t n) {
  const char* units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  double v = double(n);
  int u = 0;
  while (v >= 1024 && u < 5) {
    v /= 1024;
    u++;
  }
  char s[32];
  if (u == 0) std::snprintf(s, sizeof s, "%lld B", (long long)n);
  else std::snprintf(s, sizeof s, v >= 100 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return s;
}

// A negative value means unknown. For example, 3725 seconds gives "1:02:05" and 125 seconds gives
// "02:05".
std::string clock(int64_t secs) {
  if (secs < 0) return "--:--";
  char s[32];
  if (secs >= 3600) std::snprintf(s, sizeof s, "%lld:%02lld:%02lld", (long long)secs / 3600, (long long)secs / 60 % 60, (long long)secs % 60);
  else std::snprintf(s, sizeof s, "%02lld:%02lld", (long long)secs / 60, (long long)secs % 60);
  return s;
}

void drawBar(const imaging::Progress& p) {
  // The percentage uses integer division and then maps onto 30 cells. For example, 1 of 3 done
  // gives 33% and 9 cells. The trailing erase-line sequence clears what a longer earlier line left
  // behind.
  int pc = p.Size > 0 ? int(p.Done * 100 / p.Size) : 0;
  int fill = pc * 30 / 100;
  std::fprintf(stderr, "\r[%s%s] %3d%%  %s / %s  %s/s  unreadable %s  left %s  %s\x1b[K",
               std::string(size_t(fill), '#').c_str(), std::string(size_t(30 - fill), '.').c_str(), pc,
               sizeText(p.Done).c_str(), sizeText(p.Size).c_str(), sizeText(p.Speed).c_str(),
               sizeText(p.Bad).c_str(), clock(p.Left).c_str(), p.Phase.c_str());
}

// The drive that SOURCE names: its id, or its device or image path.
std::optional<vol::Drive> findSource(vol::Platform& pf, const std::string& source) {
  // A failed listing counts as not found. The default stop_token can never be stopped.
  base::Result<std::vector<vol::Drive>> drives = pf.Drives(std::stop_token());
  if (!drives) return std::nullopt;
  std::error_code ec;
  // Paths are compared after weakly_canonical, so a relative or linked path to a device still
  // matches the drive's Path. Ids must match exactly.
  fs::path want = fs::weakly_canonical(source, ec);
  for (const vol::Drive& d : *drives) {
    if (d.ID == source) return d;
    std::error_code e2;
    if (!d.Path.empty() && fs::weakly_canonical(d.Path, e2) == want) return d;
  }
  return std::nullopt;
}

}  // namespace

int Run(const std::string& source, const std::string& destArg) {
  std::error_code ec;
  std::vector<std::string> images;
  // A regular file is added to the platform as an image, so findSource can then find it among the
  // drives by path.
  if (fs::is_regular_file(source, ec)) images = {source};
  std::shared_ptr<vol::Platform> host = cli::HostPlatform(images);
  vol::Platform& pf = *host;
  std::optional<vol::Drive> drive = findSource(pf, source);
  if (!drive) {
    std::cerr << "velmarine-recovery image: no drive or image file " << source << std::endl;
    return 3;
  }
  base::Result<vol::DevicePtr> dev = pf.Open(*drive);
  if (!dev) {
    std::cerr << "velmarine-recovery image: " << dev.error().text() << std::endl;
    return 3;
  }
  std::string dest = fs::absolute(destArg, ec).lexically_normal().string();
  // The drive and its size go to CheckTarget along with DEST. A refusal prints its error, plus the
  // hint when one is given, and exits 2.
  imaging::TargetCheck c = imaging::CheckTarget(pf, *drive, (*dev)->Size(), dest);
  if (!c.ok) {
    std::cerr << "velmarine-recovery image: " << c.error << (c.hint.empty() ? "" : "\n" + c.hint) << std::endl;
    return 2;
  }
  imaging::Copier copier(*dev, dest);
  if (base::Status open = copier.Open(); !open) {
    std::cerr << "velmarine-recovery image: " << open.error().text() << std::endl;
    return 2;
  }
  // The opening line depends on copier.Resumed(), which is read only after Open has succeeded.
  std::cerr << (copier.Resumed() ? "Continuing the copy of " : "Copying ") << source << " ("
            << sizeText((*dev)->Size()) << ") to " << dest << std::endl;

  // Ctrl-C and SIGTERM stop the copy (its map is saved on the way out);
  // this thread waits for them while it draws the progress.
  cli::StopSignals sig;
  std::stop_source stop;
  base::Status result;
  std::atomic<bool> finished = false;
  // The worker writes result, and it is read only after join. finished is atomic because the main
  // loop polls it in the meantime.
  std::thread worker([&] {
    result = copier.Run(stop.get_token());
    finished = true;
  });
  bool tty = cli::ErrIsTerminal();
  bool interrupted = false;
  while (!finished) {
    // Each Wait lasts up to 250 ms and also paces the redraw. A stop is requested only once, and a
    // second signal exits from inside Wait.
    if (sig.Wait(std::chrono::milliseconds(250)) && !interrupted) {
      interrupted = true;
      stop.request_stop();
    }
    if (tty) drawBar(copier.Snapshot());
  }
  // The device is closed only after the worker has joined, so it is never closed while the copy
  // still reads from it.
  worker.join();
  (void)(*dev)->Close();

  imaging::Progress p = copier.Snapshot();
  if (tty) {
    drawBar(p);
    std::fputc('\n', stderr);
  }
  std::cerr << "Copied " << sizeText(p.Done) << " of " << sizeText(p.Size) << ", " << sizeText(p.Bad)
            << " unreadable. Image: " << dest << ", map: " << copier.MapPath() << std::endl;
  // A cancelled result means the stop request ended the copy. Any other error exits 1, after the
  // summary has been printed.
  if (!result && base::IsCancelled(result.error())) {
    std::cerr << "Stopped; run the same command again to continue." << std::endl;
    return 130;
  }
  if (!result) {
    std::cerr << "velmarine-recovery image: " << result.error().text() << std::endl;
    return 1;
  }
  // Exit 0 needs both zero unreadable and zero untried bytes. A run that ended without error but
  // left either still exits 1.
  return p.Bad == 0 && p.Untried == 0 ? 0 : 1;
}

int Main(int argc, char** argv) {
  std::vector<std::string> pos;
  // The loop starts at argv[0], so every argument that is not a help flag counts as positional,
  // including option-like words. A help flag anywhere prints the help and exits 0.
  for (int i = 0; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    }
    pos.push_back(a);
  }
  if (pos.size() != 2) {
    std::cerr << "velmarine-recovery image: expected SOURCE and DEST\nusage: velmarine-recovery image SOURCE DEST"
              << std::endl;
    return 2;
  }
  return Run(pos[0], pos[1]);
}

}  // namespace imagecmd
