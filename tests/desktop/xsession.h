// A private X server (Xvfb) for one test, the real program started on it,
// and what a person does and sees there: find the program's windows, look at
// them (screenshots through ImageMagick's import), press keys (xdotool) and
// ask a window to close as a window manager does (WM_DELETE_WINDOW).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/tools.h"

namespace xtest {

using Clock = std::chrono::steady_clock;

// Starts argv with the given environment added; standard output on a pipe,
// standard error to a file. Killed and reaped with the object.
class Process {
 public:
  Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env, const std::string& errFile) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (e >= 0) dup2(e, 2);
      close(fds[0]);
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }
  pid_t pid() const { return pid_; }
  // One line of standard output (without its line feed), waiting at most
  // the given time.
  std::string Line(std::chrono::seconds wait = std::chrono::seconds(60)) {
    std::string line;
    auto end = Clock::now() + wait;
    char c;
    while (Clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (read(out_, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }
  // The exit code once the process has ended, or -1 when it still runs
  // after wait.
  int Wait(std::chrono::milliseconds wait) {
    auto end = Clock::now() + wait;
    do {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < end);
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Xvfb on a display number it picks itself.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string n;
    char c;
    while (true) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0 || read(fds[0], &c, 1) != 1 || c == '\n') break;
      n += c;
    }
    close(fds[0]);
    if (!n.empty()) display_ = ":" + n;
  }
  ~Xvfb() {
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

  // A shell command run against this display.
  fixtures::RunResult Run(const std::string& cmd) const { return fixtures::Run("DISPLAY=" + display_ + " " + cmd); }

  // The visible top-level windows of a process with the program's title,
  // the newest last.
  std::vector<unsigned long> Windows(pid_t pid) const {
    auto r = Run("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                 " --name '^Velmarine File Recovery$'");
    std::vector<unsigned long> ids;
    std::istringstream in(r.out);
    for (unsigned long id; in >> id;) ids.push_back(id);
    return ids;
  }
  // Waits until the process shows n windows (at most wait); they, or fewer.
  std::vector<unsigned long> AwaitWindows(pid_t pid, size_t n, std::chrono::seconds wait = std::chrono::seconds(90)) {
    auto end = Clock::now() + wait;
    std::vector<unsigned long> w;
    while ((w = Windows(pid)).size() < n && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return w;
  }
  // Waits until the process shows at most n windows (a closed box may take a
  // moment to go); returns the windows then shown.
  std::vector<unsigned long> AwaitAtMost(pid_t pid, size_t n, std::chrono::seconds wait = std::chrono::seconds(30)) {
    auto end = Clock::now() + wait;
    std::vector<unsigned long> w;
    while ((w = Windows(pid)).size() > n && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return w;
  }

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry GeometryOf(unsigned long id) const {
    auto r = Run("xdotool getwindowgeometry --shell " + std::to_string(id));
    Geometry g;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      int v = std::atoi(line.c_str() + eq + 1);
      std::string k = line.substr(0, eq);
      if (k == "X") g.x = v;
      if (k == "Y") g.y = v;
      if (k == "WIDTH") g.width = v;
      if (k == "HEIGHT") g.height = v;
    }
    return g;
  }

  // Saves the window's picture (the whole screen for id 0) as a PNG and
  // returns how many colours it has (0 when it could not be taken). A blank
  // window has one or two.
  int Screenshot(unsigned long id, const std::string& png) const {
    std::string w = id ? std::to_string(id) : "root";
    if (Run("import -window " + w + " '" + png + "'").code != 0) return 0;
    auto r = fixtures::Run("identify -format %k '" + png + "'");
    return r.code == 0 ? std::atoi(r.out.c_str()) : 0;
  }

  // Waits until the window shows more than a plain colour (its page is
  // drawn), keeping the last screenshot as png; its colours.
  int AwaitPainted(unsigned long id, const std::string& png, std::chrono::seconds wait = std::chrono::seconds(60)) {
    int colours = 0;
    for (auto end = Clock::now() + wait; colours <= 20 && Clock::now() < end;) {
      colours = Screenshot(id, png);
      if (colours <= 20) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return colours;
  }

  // Presses a key in the window (focused first, as a click would).
  void Key(unsigned long id, const std::string& key) const {
    Run("xdotool windowfocus --sync " + std::to_string(id) + " key --clearmodifiers " + key);
  }

  // What a window manager's close button does: a WM_DELETE_WINDOW message.
  void AskToClose(unsigned long id) {
    if (!dpy_) dpy_ = XOpenDisplay(display_.c_str());
    if (!dpy_) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = id;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, id, False, NoEventMask, &e);
    XFlush(dpy_);
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
  Display* dpy_ = nullptr;
};

}  // namespace xtest
