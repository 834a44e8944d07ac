// The desktop window: a top-level window that hosts the page through the
// WebView2 runtime. Create gives none when the runtime (its loader) is
// missing or the browser cannot start; start-up then offers the default
// browser instead.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace winplat {

class Window {
 public:
  struct Options {
    std::string title;
    std::string dataDir;  // the browser's user data folder
    int width = 1240, height = 840;
    int icon = 2;  // the icon resource
  };
  static std::unique_ptr<Window> Create(const Options& opt);
  ~Window();  // destroys the window and the browser

  void* Handle() const { return hwnd_; }
  // minimum: the smallest size the user can drag to; else the size itself.
  void SetSize(int width, int height, bool minimum);
  void Navigate(const std::string& url);
  // Asked on every close request; the window stays open when it says no.
  void SetCloseGuard(std::function<bool()> mayClose) { guard_ = std::move(mayClose); }
  // Runs the message loop until the window is closed.
  void Run();

  struct Impl;

 private:
  Window() = default;
  void* hwnd_ = nullptr;
  int minW_ = 0, minH_ = 0;
  std::function<bool()> guard_;
  std::unique_ptr<Impl> impl_;
  static long long __stdcall proc(void* hwnd, unsigned msg, unsigned long long wp, long long lp);
};

}  // namespace winplat
