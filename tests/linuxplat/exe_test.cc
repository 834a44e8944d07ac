// The real program on this machine: its drive list shows the machine's own
// disks and a loop device made by mkfs; a second start is refused; without
// the rights to read block devices it does not start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures/tools.h"
#include "loop_fixture.h"

#ifdef VM_RECOVERY_EXE
namespace {

// The program as a child process with its own data folder, killed and
// reaped whatever the test does.
class Program {
 public:
  explicit Program(const std::string& dataDir, const std::string& runAs = "") {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      setenv("VELMARINE_DATA_DIR", dataDir.c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      if (runAs.empty()) {
        execl(VM_RECOVERY_EXE, VM_RECOVERY_EXE, nullptr);
      } else {
        execlp("setpriv", "setpriv", ("--reuid=" + runAs).c_str(), ("--regid=" + runAs).c_str(), "--clear-groups",
               VM_RECOVERY_EXE, nullptr);
      }
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }
  // The first line of standard output, waiting at most 30 seconds.
  std::string FirstLine() {
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0 || read(out_, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }
  // Waits for the end (at most 30 seconds): the exit code and standard error.
  std::pair<int, std::string> Wait() {
    std::string text;
    char buf[512];
    ssize_t n;
    pollfd p{err_, POLLIN, 0};
    while (poll(&p, 1, 30000) > 0 && (n = read(err_, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, text};
  }
  bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

// Sizes of whole disks as lsblk reports them, by name.
std::map<std::string, int64_t> lsblkSizes() {
  std::map<std::string, int64_t> out;
  std::istringstream in(fixtures::Run("lsblk -b -d -n -o NAME,SIZE").out);
  std::string name;
  int64_t size;
  while (in >> name >> size) out[name] = size;
  return out;
}

TEST(Program, ListsTheMachinesDisksAndALoopVolume) {
  if (!lptest::CanUseLoop() || !fixtures::HaveTool("mkfs.vfat")) GTEST_SKIP() << "needs root, loop devices, mkfs.vfat";
  fixtures::TempDir tmp;
  std::string image = tmp / "fat32.img";
  ASSERT_TRUE(lptest::MakeImage(image, 40 << 20, "mkfs.vfat -F 32 -n PROGTEST"));
  lptest::Loop loop(image);
  ASSERT_TRUE(loop.ok()) << loop.error();

  Program prog(tmp / "data");
  std::string line = prog.FirstLine();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{32})\n)"))) << line;
  httplib::Client cli("127.0.0.1", std::stoi(m[1]));
  httplib::Headers auth{{"X-Token", m[2]}};
  nlohmann::json st;
  for (int i = 0; i < 1000; i++) {
    auto res = cli.Get("/api/state", auth);
    ASSERT_TRUE(res);
    st = nlohmann::json::parse(res->body);
    if (!st["refreshing"].get<bool>() && !st["drives"].empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  const nlohmann::json* volume = nullptr;
  std::map<int, const nlohmann::json*> disks;
  for (const auto& d : st["drives"]) {
    if (d["id"] == "vol:" + loop.name()) volume = &d;
    if (d["kind"] == "disk") disks[d["disk"].get<int>()] = &d;
  }
  ASSERT_TRUE(volume) << st.dump(1);
  EXPECT_EQ((*volume)["fs"], "FAT32");
  EXPECT_EQ((*volume)["label"], "PROGTEST");
  EXPECT_EQ((*volume)["size"], 40 << 20);
  ASSERT_TRUE(disks.count((*volume)["disk"].get<int>()));
  const nlohmann::json& disk = *disks[(*volume)["disk"].get<int>()];
  EXPECT_EQ(disk["size"], 40 << 20);
  EXPECT_EQ(disk["volumes"], loop.name());

  // Every disk the kernel has (other than loop devices, which other tests
  // attach and detach meanwhile) is listed with the kernel's size.
  std::map<std::string, int64_t> kernel = lsblkSizes();
  int64_t machineDisks = 0;
  for (const auto& [name, size] : kernel) {
    if (name.starts_with("loop") || name.starts_with("ram") || name.starts_with("zram") || size == 0) continue;
    machineDisks++;
    bool found = false;
    for (const auto& [n, d] : disks) found = found || (*d)["size"].get<int64_t>() == size;
    EXPECT_TRUE(found) << name << " of " << size << " bytes is not listed";
  }
  EXPECT_GE(int64_t(disks.size()), machineDisks + 1);

  // A second start is refused and leaves the first one serving.
  Program second(tmp / "data");
  auto [code, err] = second.Wait();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "Velmarine File Recovery is already open on this computer.\n");
  EXPECT_TRUE(prog.Running());
  auto again = cli.Get("/api/state", auth);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

TEST(Program, NeedsTheRightsToReadDrives) {
  if (geteuid() != 0 || !fixtures::HaveTool("setpriv")) GTEST_SKIP() << "needs root and setpriv";
  fixtures::TempDir tmp;
  chmod(tmp.path().c_str(), 0777);
  Program prog(tmp / "data", "65534");
  auto [code, err] = prog.Wait();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err,
            "Velmarine File Recovery needs administrator rights to read drives directly.\n\n"
            "Start it with sudo, or as a member of the disk group.\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "data"));
}

}  // namespace
#endif  // VM_RECOVERY_EXE
