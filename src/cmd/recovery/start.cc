#include "cmd/recovery/start.h"

#include <filesystem>
#include <iostream>

#include "app/server.h"
#include "app/stack.h"
#include "app/version.h"
#include "cmd/recovery/sample_drive.h"
#include "cmd/recovery/show.h"
#include "cmd/recovery/signals.h"
#include "desktop/desktop.h"
#include "linuxplat/spawn.h"
#include "linuxplat/startup.h"
#include "ui/assets.h"

namespace recovery {

namespace {

namespace fs = std::filesystem;

// From the log's first line to the end of the core: the program proper.
int serve(Options opts, const std::string& data, const std::shared_ptr<app::Log>& log, const std::string& logDir,
          const std::string& noDisplay) {
  log->Printf("%s %s on %s, Linux %s", app::kTitle, app::kVersion, linuxplat::HostName(),
              linuxplat::KernelRelease());
  if (base::Error err = linuxplat::CheckPrivileges()) log->Printf("privileges: %v", err);
  if (opts.demo) {
    base::Result<std::string> img = WriteSampleDrive(data);
    if (img)
      opts.images.push_back(*img);
    else
      log->Printf("sample drive: %v", img.error());
  }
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
    ExitOnStopSignals(1);
    desktop::Msg(std::string(app::kTitle) + " could not start: " + srv.error().text(), desktop::Box::Error);
    return 1;
  }
  (*srv)->Serve();
  // Alone on one line, for scripts and for the user without a display.
  std::cout << (*srv)->PageAddress() << std::endl;
  ShowPage({core, platform, log, (*srv)->PageAddress(), noDisplay});
  (*srv)->Close();
  return 0;
}

}  // namespace

int RunProgram(const Options& opts, int argc, char** argv) {
  // Block devices belong to root and the disk group: without them there is
  // nothing to read (pkexec may start the program again with the rights).
  if (!linuxplat::CanReadDrives()) {
    int code = linuxplat::RelaunchWithPkexec(std::vector<std::string>(argv + 1, argv + argc));
    if (code >= 0) return code;
    std::string why;
    if (linuxplat::HasDisplay()) desktop::OpenDisplay(why);
    desktop::Msg(linuxplat::kAdminMessage, desktop::Box::Error);
    return 1;
  }
  BlockStopSignals();
  std::string noDisplay;
  if (linuxplat::HasDisplay() && !desktop::OpenDisplay(noDisplay) && noDisplay.empty()) noDisplay = "not opened";

  std::string data = linuxplat::DataDir();
  if (!data.empty() && !linuxplat::SingleInstance(data)) {
    ExitOnStopSignals(1);
    desktop::Msg(linuxplat::kAlreadyOpenMessage, desktop::Box::Warning);
    return 1;
  }
  std::string logDir = data.empty() ? "" : (fs::path(data) / "Logs").string();
  std::shared_ptr<app::Log> log = app::Log::Open(logDir);
  int code = 1;
  try {
    code = serve(opts, data, log, logDir, noDisplay);
  } catch (...) {
    std::string what = app::describe(std::current_exception());
    log->Printf("PANIC: %v\n%s", what, app::callStack());
    desktop::Msg(std::string(app::kTitle) + " stopped because of an internal error:\n" + what +
                     "\n\nThe log is in " + logDir,
                 desktop::Box::Error);
  }
  log->Close();
  return code;
}

}  // namespace recovery
