// velmarine-recovery: opens the program log, makes the core, serves the API
// and the page on 127.0.0.1, prints the page address and runs until SIGINT
// or SIGTERM, then shuts down in order.
//
//   velmarine-recovery [--image DISK.img ...]
#include <pthread.h>
#include <signal.h>
#include <sys/utsname.h>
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
#include "ui/assets.h"
#include "vol/image_platform.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kShutdownWait = std::chrono::seconds(60);

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// VELMARINE_DATA_DIR when set, else the user's XDG data folder.
std::string dataDir() {
  if (std::string d = env("VELMARINE_DATA_DIR"); !d.empty()) return d;
  if (std::string x = env("XDG_DATA_HOME"); !x.empty()) return (fs::path(x) / "velmarine").string();
  if (std::string h = env("HOME"); !h.empty())
    return (fs::path(h) / ".local" / "share" / "velmarine").string();
  return "";
}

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

std::string hostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

std::string kernelRelease() {
  struct utsname u {};
  if (uname(&u) != 0) return "";
  return u.release;
}

int run(const Options& opts, const std::shared_ptr<app::Log>& log, const std::string& logDir) {
  log->Printf("%s %s on %s, Linux %s", app::kTitle, app::kVersion, hostName(), kernelRelease());
  for (const std::string& img : opts.images) log->Printf("image: %s", img);

  app::Env e;
  e.Version = app::kVersion;
  e.PF = std::make_shared<vol::ImagePlatform>(opts.images);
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
  Options opts;
  std::string err;
  if (!parseArgs(argc, argv, opts, err)) {
    std::cerr << err << std::endl;
    return 2;
  }
  // Block the stop signals before any thread starts, so that only the main
  // thread receives them (through sigwait).
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string data = dataDir();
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
