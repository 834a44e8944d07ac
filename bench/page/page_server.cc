// Serves the real page and API over one million made-up found files, for the
// page benchmark (page_bench.mjs): prints the page address, then serves until
// SIGINT or SIGTERM.
#include <signal.h>

#include <iostream>
#include <random>

#include "app/app.h"
#include "app/server.h"
#include "scan/scan.h"
#include "ui/assets.h"

namespace {

// A platform with no drives: the drive list is empty, existence checks are false, free space is
// -1, and opening a drive or a host path fails, so the app has nothing to read but the scan
// installed below.
class nullPlatform : public vol::Platform {
 public:
  std::string DefaultTarget(const vol::Drive&) override { return ""; }
  base::Result<std::vector<vol::Drive>> Drives(base::Context) override { return std::vector<vol::Drive>{}; }
  bool Exists(const vol::Drive&, const std::string&) override { return false; }
  int64_t FreeSpace(const std::string&) override { return -1; }
  base::Result<vol::DevicePtr> Open(const vol::Drive&) override { return base::Error("no"); }
  base::Result<std::unique_ptr<vol::ReaderAt>> OpenHost(const std::string&) override { return base::Error("no"); }
  base::Error OpenPath(const std::string&) override { return {}; }
  base::Result<std::string> PickFolder(const std::string&) override { return std::string(); }
  std::string RecycleBinRoot(const vol::Drive&) override { return ""; }
  std::vector<vol::RestorePoint> RestorePoints(const vol::Drive&) override { return {}; }
  vol::Where Where(const std::string&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  // With no argument a million files are made; atoi gives 0 for a non-number, which makes an empty
  // list.
  int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  // Signals are blocked before the server starts, so threads it creates inherit the mask, and
  // SIGINT or SIGTERM stays pending for the sigwait below instead of ending the process at once.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  auto a = app::App::New(app::Env{"1.0.3", std::make_shared<nullPlatform>(), nullptr, ""});
  // kinds and exts share the index k, so each file's extension matches its kind: k of 0 gives a
  // photo ending in jpg.
  const char* kinds[] = {"photo", "document", "video", "audio", "archive", "program", "other"};
  const char* exts[] = {"jpg", "docx", "mp4", "mp3", "zip", "exe", "bin"};
  // Repeated entries weight the draw: deleted comes up in 3 of 6 picks, good in 2 of 5.
  const char* sources[] = {"deleted", "deleted", "deleted", "recycle", "deep", "partition"};
  const char* chances[] = {"good", "good", "partial", "lost", "unknown"};
  // The fixed seed gives the same files on every run.
  std::mt19937 rng(1);
  std::vector<found::File> files;
  files.reserve(size_t(n));
  for (int i = 0; i < n; i++) {
    found::File f;
    int k = int(rng() % 7);
    f.Ext = found::Extension(exts[k]);
    f.Name = "File " + std::to_string(rng() % 100000) + "." + f.Ext.str();
    f.Dir = "Users\\Ann\\Folder " + std::to_string(rng() % 300) + "\\Sub " + std::to_string(rng() % 20);
    f.Size = int64_t(rng() % 10000000);
    f.Modified = base::Time::FromUnix(1600000000 + int64_t(rng() % 100000000));
    f.Kind = *found::KindNamed(kinds[k]);
    f.Source = *found::SourceNamed(sources[rng() % 6]);
    f.Chance = *found::ChanceNamed(chances[rng() % 5]);
    files.push_back(std::move(f));
  }
  vol::Drive d;
  d.ID = "img:1";
  d.Kind = "volume";
  d.Label = "Big";
  d.FS = "NTFS";
  // The scan sits on a 512-byte zeroed memory device; its files come only from the add call below.
  auto s = std::make_shared<scan::Scan>(d, std::make_shared<vol::MemDevice>(std::vector<uint8_t>(512)),
                                        scan::Options{}, nullptr);
  s->add(std::move(files));
  a->install(s);

  auto srv = app::Server::Listen(a, ui::Assets());
  if (!srv) {
    std::cerr << srv.error().text() << std::endl;
    return 1;
  }
  (*srv)->Serve();
  std::cout << (*srv)->PageAddress() << std::endl;
  int sig = 0;
  // Waits here until one of the blocked signals arrives, then closes the server.
  sigwait(&set, &sig);
  (*srv)->Close();
  return 0;
}
