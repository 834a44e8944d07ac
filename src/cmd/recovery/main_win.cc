// velmarine-recovery.exe: makes sure it runs elevated and only once, opens
// the program log in the data folder, enables the privileges raw reads
// need, makes the core over the Windows platform (drives, and disk image
// files given with --image), serves the API and the page on 127.0.0.1 and
// shows them in its window; without the WebView2 runtime it offers the
// default browser instead. When the window closes (or the user confirms
// the browser is done) it shuts down in order.
//
//
//   velmarine-recovery.exe [--image DISK.img ...]
//   velmarine-recovery.exe SUBCOMMAND ...   (drives, list, recover, image: the
//                                            command line, without a window)
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/log.h"
#include "app/server.h"
#include "app/stack.h"
#include "app/version.h"
#include "base/format.h"
#include "base/wintext.h"
#include "cli/cli.h"
#include "ui/assets.h"
#include "winplat/platform.h"
#include "winplat/startup.h"
#include "winplat/window.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kShutdownWait = std::chrono::seconds(60);
constexpr unsigned kError = 16, kWarning = 48, kQuestion = 52, kYes = 6;

// The command line as UTF-8: --image PATH (repeatable) lists image files.
std::vector<std::string> imagesOf() {
  std::vector<std::string> out, args;
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 1; argv && i < n; i++) args.push_back(base::Narrow(argv[i]));
  if (argv) LocalFree(argv);
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "--image" && i + 1 < args.size())
      out.push_back(args[++i]);
    else if (args[i].starts_with("--image=") && args[i].size() > 8)
      out.push_back(args[i].substr(8));
  }
  return out;
}

void logStart(app::Log& log) {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&v);
#pragma GCC diagnostic pop
  wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = L"";
  DWORD hostLen = MAX_COMPUTERNAME_LENGTH + 1;
  GetComputerNameW(host, &hostLen);
  log.Printf("%s %s on %s, Windows %d.%d build %d", app::kTitle, app::kVersion, base::Narrow(host),
             int(v.dwMajorVersion), int(v.dwMinorVersion), int(v.dwBuildNumber & 0xffff));
}

std::string env(const wchar_t* name) {
  std::wstring buf(32768, L'\0');
  DWORD n = GetEnvironmentVariableW(name, buf.data(), DWORD(buf.size()));
  return n > 0 && n < buf.size() ? base::Narrow(std::wstring_view(buf.data(), n)) : "";
}

int run(const std::shared_ptr<app::Log>& log, const std::string& logDir) {
  logStart(*log);
  if (base::Error err = winplat::EnablePrivileges({"SeBackupPrivilege", "SeManageVolumePrivilege"}))
    log->Printf("privileges: %v", err);
  std::vector<std::string> images = imagesOf();
  for (const std::string& img : images) log->Printf("image: %s", img);
  auto platform = std::make_shared<winplat::Platform>(log->Fn(), images);

  app::Env e;
  e.Version = app::kVersion;
  e.PF = platform;
  e.Log = log;
  e.LogDir = logDir;
  std::shared_ptr<app::App> core = app::App::New(std::move(e));

  base::Result<std::unique_ptr<app::Server>> srv = app::Server::Listen(core, ui::Assets());
  if (!srv) {
    winplat::Msg(std::string(app::kTitle) + " could not start: " + srv.error().text(), kError);
    return 1;
  }
  (*srv)->Serve();
  const std::string page = (*srv)->PageAddress();
  std::cout << page << std::endl;

  winplat::Window::Options wo;
  wo.title = app::kTitle;
  wo.dataDir = env(L"LOCALAPPDATA") + "\\Velmarine\\File Recovery\\WebView2";
  std::unique_ptr<winplat::Window> window = winplat::Window::Create(wo);
  if (!window) {
    log->Printf("WebView2 missing");
    int answer = winplat::Msg(
        "The window needs Microsoft Edge WebView2 Runtime, which is missing on this computer.\n\n"
        "Open Velmarine File Recovery in your web browser instead?",
        kQuestion);
    if (answer == kYes) {
      if (base::Error err = platform->OpenPath(page)) log->Printf("open page: %v", err);
      winplat::Msg(
          "Velmarine File Recovery is open in your web browser.\n\n"
          "Press OK only when you have finished: it closes the program.",
          0);
      core->Shutdown(kShutdownWait);
    }
    (*srv)->Close();
    return 0;
  }
  platform->Owner = window->Handle();
  HWND hwnd = static_cast<HWND>(window->Handle());
  window->SetCloseGuard([core, hwnd] {
    std::string busy = core->Busy();
    return busy.empty() || winplat::Msg(busy + "\n\nStop and close?", kQuestion, hwnd) == int(kYes);
  });
  window->SetSize(1240, 840, false);
  window->SetSize(980, 660, true);
  window->Navigate(page);
  if (hwnd) {
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
  }
  window->Run();
  log->Printf("window closed");
  core->Shutdown(kShutdownWait);
  window.reset();
  (*srv)->Close();
  return 0;
}

// The program is a window application, which has no console of its own: a
// subcommand started from one writes to it, except where its output was
// redirected (a pipe or a file is kept).
void useParentConsole() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_UNKNOWN) (void)!std::freopen("CONOUT$", "w", stdout);
  if (GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_UNKNOWN) (void)!std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // argv is UTF-8: the manifest makes it the program's code page.
  if (argc >= 2 && argv[1][0] != '-') {
    useParentConsole();
    if (std::optional<int> code = cli::Main(argc, argv)) return *code;
  }
  // Critical errors (an empty card reader) fail the call instead of showing
  // a system dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  if (!winplat::IsElevated()) {
    if (winplat::RelaunchElevated()) return 0;
    winplat::Msg(
        "Velmarine File Recovery needs administrator rights to read drives directly.\n\n"
        "Right-click the program and choose \"Run as administrator\".",
        kError);
    return 1;
  }
  if (!winplat::SingleInstance("VelmarineFileRecovery")) {
    winplat::Msg("Velmarine File Recovery is already open on this computer.", kWarning);
    return 1;
  }
  std::string data = winplat::DataDir();
  std::string logDir = data + "\\Logs";
  std::error_code ec;
  fs::create_directories(fs::path(base::Wide(logDir)), ec);
  std::shared_ptr<app::Log> log = app::Log::Open(logDir);
  int code = 1;
  try {
    code = run(log, logDir);
  } catch (...) {
    std::string what = app::describe(std::current_exception());
    log->Printf("PANIC: %v\n%s", what, app::callStack());
    winplat::Msg(base::Sprintf("Velmarine File Recovery stopped because of an internal error:\n%v\n\nThe log is in %s",
                               what, logDir),
                 kError);
  }
  log->Close();
  return code;
}
