/*
 * Start-up checks and host facts for Linux. They cover whether the process may read block devices
 * (as root, or holding the disk group), where its data folder lies, and a lock file that allows
 * one instance per folder. They also read the effective capabilities from /proc/self/status and
 * can relaunch the program under pkexec. SingleInstance keeps its locked descriptors in a static
 * list for the life of the process.
 */
#include "linuxplat/startup.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "linuxplat/spawn.h"

namespace linuxplat {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// Takes the ids as arguments so the rule can be tested. When diskGroupKnown is false, no disk
// group exists, and only root qualifies.
bool CanReadDrives(uid_t euid, const std::vector<gid_t>& groups, gid_t diskGid, bool diskGroupKnown) {
  if (euid == 0) return true;
  return diskGroupKnown && std::find(groups.begin(), groups.end(), diskGid) != groups.end();
}

bool CanReadDrives() {
  std::vector<gid_t> groups;
  // The first call asks for the count. The second may fill fewer entries if the groups changed, so
  // the vector is cut to what was filled; a failure (-1) leaves it empty.
  int n = getgroups(0, nullptr);
  if (n > 0) {
    groups.resize(size_t(n));
    n = getgroups(n, groups.data());
    groups.resize(size_t(std::max(n, 0)));
  }
  // getgroups need not include the effective group, so it is added by hand.
  groups.push_back(getegid());
  struct group* g = getgrnam("disk");
  return CanReadDrives(geteuid(), groups, g ? g->gr_gid : 0, g != nullptr);
}

std::string DataDir() {
  if (std::string d = env("VELMARINE_DATA_DIR"); !d.empty()) return d;
  if (geteuid() == 0) return "/var/lib/velmarine/file-recovery";
  fs::path base;
  // A relative XDG_DATA_HOME is ignored, and the folder falls back to HOME/.local/share.
  if (std::string x = env("XDG_DATA_HOME"); !x.empty() && x[0] == '/') {
    base = x;
  } else if (std::string h = env("HOME"); !h.empty()) {
    base = fs::path(h) / ".local" / "share";
  } else {
    return "";
  }
  return (base / "velmarine" / "file-recovery").string();
}

bool SingleInstance(const std::string& dir, const std::string& name) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string path = (fs::path(dir) / (name + ".lock")).string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // A lock file that cannot be opened does not stop start-up; it counts as the first instance.
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    // Only EWOULDBLOCK means another holder, so the result is false. Any other flock error answers
    // true.
    return err != EWOULDBLOCK;
  }
  // Held, on purpose, until the process ends; the kernel releases it then,
  // even after a crash.
  static std::mutex mu;
  // The mutex guards the list when several claims run at once.
  static std::vector<int> held;
  std::lock_guard<std::mutex> lock(mu);
  held.push_back(fd);
  return true;
}

base::Error CheckPrivileges() {
  std::ifstream f("/proc/self/status");
  std::string line;
  uint64_t eff = 0;
  bool found = false;
  while (std::getline(f, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      // CapEff holds a hexadecimal bitmask after its 7-character prefix.
      eff = std::strtoull(line.c_str() + 7, nullptr, 16);
      found = true;
      break;
    }
  }
  if (!found) return base::Error("the capabilities of the process could not be read");
  // CAP_DAC_READ_SEARCH (2): read every folder, like a backup program;
  // CAP_SYS_RAWIO (17): ATA pass-through; CAP_SYS_ADMIN (21): NVMe admin commands.
  const std::pair<int, const char*> caps[] = {{2, "CAP_DAC_READ_SEARCH"}, {17, "CAP_SYS_RAWIO"}, {21, "CAP_SYS_ADMIN"}};
  std::string missing;
  for (auto [bit, capName] : caps)
    if (!(eff >> bit & 1)) missing += (missing.empty() ? "" : ", ") + std::string(capName);
  if (missing.empty()) return {};
  return base::Error("missing " + missing);
}

std::string HostName() {
  char buf[256] = {};
  // The zeroed buffer and the byte held back leave a terminating NUL even when the name is cut
  // short.
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

std::string KernelRelease() {
  struct utsname u {};
  if (uname(&u) != 0) return "";
  return u.release;
}

int RelaunchWithPkexec(const std::vector<std::string>& args) {
  if (!HasDisplay() || FindProgram("pkexec").empty()) return -1;
  std::error_code ec;
  // /proc/self/exe names the running binary, so the same executable is started again with the
  // given arguments.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return -1;
  std::vector<std::string> argv = {"pkexec", self.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // There is no deadline: the call blocks until the elevated run ends.
  base::Result<Finished> r = RunProgram(argv, std::nullopt, false);
  // pkexec answers 126 when the user declined and 127 when not allowed.
  if (!r || !r->exited || r->code == 126 || r->code == 127) return -1;
  return r->code;
}

}  // namespace linuxplat
