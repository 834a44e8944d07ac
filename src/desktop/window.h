// The program's window: the page in WebKitGTK, at 1240 × 840 (at least
// 980 × 660), centred, with the program's icon, no developer tools and no
// context menu. Navigation stays on the page's origin; other web addresses
// go to the user's browser. Closing the window while Busy answers a text
// asks first.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/format.h"
#include "base/result.h"
#include "desktop/picker.h"

namespace desktop {

struct WindowOptions {
  std::string address;                               // the page address with its token
  std::function<std::string()> busy;                 // the close guard's text, or empty
  std::function<void(const std::string&)> browse;    // opens an address in the user's browser
  base::LogFn log;
};

class Window {
 public:
  // Makes the window (not yet shown). An error when the display is not
  // open, or WebKitGTK is missing or unusable.
  static base::Result<std::unique_ptr<Window>> Create(WindowOptions opt);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The folder picker owned by this window. It answers "none chosen" once
  // Run has ended, and may be kept past the window.
  std::shared_ptr<FolderPicker> Picker() const;

  // Shows the page and runs until the window is closed (the close guard let
  // it close, or Quit); a folder picker still open is then cancelled. An error when the browser's web process ended before
  // the page was shown: the window is gone then, and the page can be offered
  // in the web browser instead.
  base::Error Run();

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace desktop
