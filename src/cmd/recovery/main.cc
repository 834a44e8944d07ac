// velmarine-recovery: checks that it may read drives and that it runs only
// once, opens the program log, makes the core over the Linux platform,
// serves the API and the page on 127.0.0.1, prints the page address (and
// opens it in the browser when there is a display) and runs until SIGINT or
// SIGTERM, then shuts down in order.
//
//   velmarine-recovery [--image DISK.img ...]
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/log.h"
#include "app/server.h"
#include "app/stack.h"
#include "app/version.h"
#include "cmd/recovery/image_cmd.h"
#include "linuxplat/platform.h"
#include "linuxplat/spawn.h"
#include "linuxplat/startup.h"
#include "ui/assets.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kShutdownWait = std::chrono::seconds(60);

struct Options {
  std::vector<std::string> images;
};

bool parseArgs(int argc, char** argv, Options& o, std::string& err) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--image" && i + 1 < argc) {
      o.images.push_back(argv[++i]);
    } else if (a.starts_with("--image=") && a.size() > 8) {
      o.images.push_back(a.substr(8));
    } else {
      err = "unknown argument: " + a + "\nusage: velmarine-recovery [--image DISK.img ...]";
      return false;
    }
  }
  return true;
}

int run(const Options& opts, const std::shared_ptr<app::Log>& log, const std::string& logDir) {
  log->Printf("%s %s on %s, Linux %s", app::kTitle, app::kVersion, linuxplat::HostName(),
              linuxplat::KernelRelease());
  if (base::Error err = linuxplat::CheckPrivileges()) log->Printf("privileges: %v", err);
  for (const std::string& img : opts.images) log->Printf("image: %s", img);

  linuxplat::Options po;
  po.images = opts.images;
  po.log = log->Fn();
  auto platform = std::make_shared<linuxplat::Platform>(po);
  app::Env e;
  e.Version = app::kVersion;
  e.PF = platform;
  e.Log = log;
  e.LogDir = logDir;
  std::shared_ptr<app::App> core = app::App::New(std::move(e));

  base::Result<std::unique_ptr<app::Server>> srv = app::Server::Listen(core, ui::Assets());
  if (!srv) {
    std::cerr << app::kTitle << " could not start: " << srv.error().text() << std::endl;
    return 1;
  }
  (*srv)->Serve();
  std::cout << (*srv)->PageAddress() << std::endl;
  if (linuxplat::HasDisplay()) {
    if (base::Error err = platform->OpenPath((*srv)->PageAddress())) log->Printf("open page: %v", err);
  }

  // SIGINT and SIGTERM are blocked in every thread; this one waits for them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  sigwait(&set, &sig);
  log->Printf("signal %s: shutting down", sig == SIGINT ? "SIGINT" : "SIGTERM");

  core->Shutdown(kShutdownWait);
  (*srv)->Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "image") return imagecmd::Main(argc - 2, argv + 2);
  Options opts;
  std::string err;
  if (!parseArgs(argc, argv, opts, err)) {
    std::cerr << err << std::endl;
    return 2;
  }
  // Block devices belong to root and the disk group: without them there is
  // nothing to read (pkexec may start the program again with the rights).
  if (!linuxplat::CanReadDrives()) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int code = linuxplat::RelaunchWithPkexec(args);
    if (code >= 0) return code;
    std::cerr << linuxplat::kAdminMessage << std::endl;
    return 1;
  }
  // Block the stop signals before any thread starts, so that only the main
  // thread receives them (through sigwait).
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string data = linuxplat::DataDir();
  if (!data.empty() && !linuxplat::SingleInstance(data)) {
    std::cerr << linuxplat::kAlreadyOpenMessage << std::endl;
    return 1;
  }
  std::string logDir = data.empty() ? "" : (fs::path(data) / "Logs").string();
  std::shared_ptr<app::Log> log = app::Log::Open(logDir);
  int code = 1;
  try {
    code = run(opts, log, logDir);
  } catch (...) {
    std::string what = app::describe(std::current_exception());
    log->Printf("PANIC: %v\n%s", what, app::callStack());
    std::cerr << app::kTitle << " stopped because of an internal error:\n"
              << what << "\n\nThe log is in " << logDir << std::endl;
  }
  log->Close();
  return code;
}
