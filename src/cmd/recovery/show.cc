#include "cmd/recovery/show.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cmd/recovery/signals.h"
#include "desktop/desktop.h"
#include "desktop/window.h"
#include "linuxplat/spawn.h"

namespace recovery {

namespace {

constexpr auto kShutdownWait = std::chrono::seconds(60);

constexpr const char kNoWindowQuestion[] =
    "The window needs WebKitGTK 4.1, which is missing or does not work on this computer.\n\n"
    "Open Velmarine File Recovery in your web browser instead?";
constexpr const char kInBrowserMessage[] =
    "Velmarine File Recovery is open in your web browser.\n\n"
    "Press OK only when you have finished: it closes the program.";

// SIGINT or SIGTERM: whatever shows the page ends.
struct StopState {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
};

void watchSignals(const Session& s, const std::shared_ptr<StopState>& st) {
  WatchStopSignals([log = s.log, st](const char* name) {
    log->Printf("signal %s: shutting down", name);
    {
      std::lock_guard<std::mutex> lock(st->mu);
      st->stopped = true;
    }
    st->cv.notify_all();
    desktop::Quit();
  });
}

void serveUntilSignal(const Session& s, StopState& st) {
  if (linuxplat::HasDisplay()) {
    if (base::Error err = s.platform->OpenPath(s.address)) s.log->Printf("open page: %v", err);
  }
  std::unique_lock<std::mutex> lock(st.mu);
  st.cv.wait(lock, [&] { return st.stopped; });
}

// The page in the user's browser; the box's OK ends the program.
void offerBrowser(const Session& s, const base::Error& why) {
  s.log->Printf("WebKitGTK missing: %v", why);
  if (desktop::Msg(kNoWindowQuestion, desktop::Box::Question) != desktop::Answer::Yes) return;
  if (base::Error err = s.platform->OpenPath(s.address)) s.log->Printf("open page: %v", err);
  desktop::Msg(kInBrowserMessage, desktop::Box::Info);
  s.platform->StopPicking();
  s.core->Shutdown(kShutdownWait);
}

}  // namespace

void ShowPage(const Session& s) {
  auto st = std::make_shared<StopState>();
  watchSignals(s, st);
  if (!desktop::DisplayOpen()) {
    if (!s.noDisplay.empty()) s.log->Printf("display: %s", s.noDisplay);
    serveUntilSignal(s, *st);
    s.platform->StopPicking();
    s.core->Shutdown(kShutdownWait);
    return;
  }
  desktop::WindowOptions wo;
  wo.address = s.address;
  wo.busy = [core = s.core] { return core->Busy(); };
  wo.browse = [pf = s.platform, log = s.log](const std::string& uri) {
    if (base::Error err = pf->OpenPath(uri)) log->Printf("open address: %v", err);
  };
  wo.log = s.log->Fn();
  base::Result<std::unique_ptr<desktop::Window>> win = desktop::Window::Create(std::move(wo));
  if (!win) return offerBrowser(s, win.error());
  s.platform->SetPicker([picker = (*win)->Picker()](const std::string& start, const std::string& title) {
    return picker->Pick(start, title);
  });
  base::Error failed = (*win)->Run();
  if (failed) {
    // The page goes to the web browser, and the helper picker serves it.
    s.platform->SetPicker(nullptr);
    win->reset();
    return offerBrowser(s, failed);
  }
  s.log->Printf("window closed");
  s.platform->StopPicking();
  // The window is hidden but kept until the core has stopped its work.
  s.core->Shutdown(kShutdownWait);
}

}  // namespace recovery
