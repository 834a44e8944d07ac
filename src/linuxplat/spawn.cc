/*
 * Runs helper programs with posix_spawn and no shell. FindProgram resolves the executable through
 * PATH. RunProgram then starts it with a reset signal state and stdin from /dev/null, and can
 * drain its standard output into a capped buffer. It polls for the exit until a deadline passes or
 * a cancel flag ends the child. HasDisplay lets callers decide first whether a graphical helper
 * can be shown.
 */
#include "linuxplat/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace linuxplat {

namespace {

// Captured output stops growing once it reaches 1 MiB, and may go past that by one read of at most
// 4096 bytes. Later data is still read and dropped, so the child never stalls on a full pipe.
constexpr size_t kMaxOutput = 1 << 20;
constexpr auto kTermGrace = std::chrono::seconds(2);

// Shell-style status: an exit code as is, a signal as 128 plus its number (SIGTERM, 15, gives
// 143), and -1 for anything else.
int statusCode(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  // A name that holds a slash is checked as given, without searching PATH.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  // An unset or empty PATH falls back to the usual system folders. Empty entries are skipped
  // instead of meaning the current folder.
  std::istringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string full = dir + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

base::Result<Finished> RunProgram(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> wait,
                                  bool captureOutput, const std::atomic<bool>* cancel) {
  if (argv.empty()) return base::Error("no program to run");
  std::string prog = FindProgram(argv[0]);
  if (prog.empty()) return base::Error(argv[0] + ": not found");

  int pipefd[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe out of other spawned programs. The dup2 onto stdout makes a copy
  // without that flag, so only this child inherits the write end.
  if (captureOutput && pipe2(pipefd, O_CLOEXEC) != 0) return base::Error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (captureOutput) posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The program blocks SIGINT and SIGTERM in every thread to wait for them;
  // a helper (and the browser xdg-open may start) must not inherit that,
  // nor the ignored SIGPIPE.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write end, or read would never see end of file after the child exits.
  if (captureOutput) ::close(pipefd[1]);
  if (rc != 0) {
    if (captureOutput) ::close(pipefd[0]);
    return base::Error(argv[0] + ": " + std::strerror(rc));
  }

  Finished f;
  auto deadline = wait ? std::chrono::steady_clock::now() + *wait : std::chrono::steady_clock::time_point::max();
  bool open = captureOutput;
  std::optional<std::chrono::steady_clock::time_point> killAt;  // set once ended with SIGTERM
  while (true) {
    // On the first pass after cancel, SIGTERM is sent and the deadline is lifted, so the loop runs
    // until the child is reaped. After the 2 s grace, SIGKILL follows, and killAt moves to the far
    // future so that SIGKILL is sent only once.
    if (cancel && *cancel && !f.exited) {
      auto now = std::chrono::steady_clock::now();
      if (!killAt) {
        ::kill(pid, SIGTERM);
        killAt = now + kTermGrace;
        deadline = std::chrono::steady_clock::time_point::max();
      } else if (now >= *killAt) {
        ::kill(pid, SIGKILL);
        killAt = std::chrono::steady_clock::time_point::max();
      }
    }
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      f.exited = true;
      f.code = statusCode(st);
    }
    if (open) {
      pollfd p{pipefd[0], POLLIN, 0};
      // While the child runs, poll waits up to 50 ms and so paces the loop. After the exit it
      // waits 0 ms and only drains what is left.
      if (poll(&p, 1, f.exited ? 0 : 50) > 0) {
        char buf[4096];
        ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n > 0 && f.out.size() < kMaxOutput) f.out.append(buf, size_t(n));
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) open = false;
        // After a successful read, the loop goes straight back for more, without sleeping.
        if (n > 0) continue;
      } else if (f.exited) {
        open = false;
      }
    }
    if (f.exited && !open) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    // The 20 ms sleep paces the loop only when there is no pipe for poll to wait on.
    if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (captureOutput) ::close(pipefd[0]);
  // A child still running at the deadline is reaped by a detached thread, so it does not linger as
  // a zombie.
  if (!f.exited) std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return f;
}

}  // namespace linuxplat
