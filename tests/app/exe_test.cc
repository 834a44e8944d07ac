// The real executable: it prints the page address, serves the image drives
// and shuts down in order on SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures/tools.h"

namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;

// A child process that is killed and reaped whatever the test does.
class Child {
 public:
  // Forks and execs the program with its standard output on a pipe and the data folder passed
  // through the environment; the parent keeps only the read end. If execv fails, the child exits
  // with 127.
  Child(std::vector<std::string> args, const std::string& dataDir) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      setenv("VELMARINE_DATA_DIR", dataDir.c_str(), 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  // pid_ is -1 once Stop has reaped the child, so a stopped child is neither killed nor waited for
  // again.
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }
  // The first line of standard output, waiting at most 20 seconds.
  std::string FirstLine() {
    std::string line;
    char c;
    // Reads one byte at a time so nothing after the first newline is taken; a 20 s poll time-out,
    // end of file or read error ends the loop and returns what was read, perhaps with no newline.
    while (line.find('\n') == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0 || read(out_, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }
  // Sends the signal and returns the exit code (-1 on a time-out).
  int Stop(int sig) {
    kill(pid_, sig);
    // 2000 polls 10 ms apart give about 20 s; a death by signal is reported as 128 plus its
    // number, so SIGKILL (9) gives 137.
    for (int i = 0; i < 2000; i++) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(Executable, ServesTheImageDrivesAndStopsInOrder) {
  if (!fixtures::HaveTool("mkfs.vfat")) GTEST_SKIP() << "mkfs.vfat missing";
  TempDir dir;
  std::string fat = dir / "card.img", raw = dir / "blank.img";
  // mkfs.vfat -C counts in 1 KiB blocks, so 16384 makes a 16 MiB image, which the test expects to
  // be formatted as FAT16; the raw image is 1 MiB of zeros.
  ASSERT_EQ(fixtures::Run("mkfs.vfat -C " + fat + " 16384").code, 0);
  fixtures::WriteFile(raw, std::vector<uint8_t>(1 << 20, 0));
  std::string data = dir / "data";

  // Both argument forms are used; images are numbered in argument order, so blank.img becomes
  // img:1 and card.img img:2.
  Child c({VM_RECOVERY_EXE, "--image", raw, "--image=" + fat}, data);
  std::string line = c.FirstLine();
  std::smatch m;
  // The first line must be the loopback address with the port and a 32-hex token; the two groups
  // give the client's port and the X-Token header.
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{32})\n)")))
      << line;
  httplib::Client cli("127.0.0.1", std::stoi(m[1]));
  httplib::Headers auth{{"X-Token", m[2]}};

  nlohmann::json st;
  // Waits up to about 4 s for the drive listing to end before reading the drive list.
  for (int i = 0; i < 400; i++) {
    st = nlohmann::json::parse(cli.Get("/api/state", auth)->body);
    if (!st["refreshing"].get<bool>()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The machine's own drives may come first; the images follow in order.
  std::vector<nlohmann::json> images;
  for (auto& d : st["drives"])
    if (d["id"].get<std::string>().starts_with("img:")) images.push_back(d);
  ASSERT_EQ(images.size(), 2u) << st.dump();
  EXPECT_EQ(images[0]["id"], "img:1");
  EXPECT_EQ(images[0]["kind"], "disk");
  EXPECT_EQ(images[0]["label"], "blank.img");
  EXPECT_EQ(images[1]["id"], "img:2");
  EXPECT_EQ(images[1]["kind"], "volume");
  EXPECT_EQ(images[1]["fs"], "FAT16");
  // Without the token header the API answers 403.
  EXPECT_EQ(cli.Get("/api/state")->status, 403);
  EXPECT_EQ(cli.Get("/")->get_header_value("Cache-Control"), "no-store");

  auto logRead = nlohmann::json::parse(cli.Get("/api/log", auth)->body);
  std::string logPath = logRead["path"];
  EXPECT_EQ(fs::path(logPath).parent_path(), fs::path(data) / "Logs");

  // SIGTERM must end the program with code 0; the log is read only after exit so the shutdown line
  // is in it.
  EXPECT_EQ(c.Stop(SIGTERM), 0);
  auto bytes = fixtures::ReadFile(logPath);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\S+ \S+ Velmarine File Recovery 1\.0\.3 on )")))
      << text;
  EXPECT_NE(text.find("Drive list: "), std::string::npos);
  EXPECT_NE(text.find("signal SIGTERM"), std::string::npos);
}

TEST(Executable, RefusesUnknownArguments) {
  TempDir dir;
  // An unknown argument must give exit code 2 and print a usage line.
  auto r = fixtures::Run(std::string(VM_RECOVERY_EXE) + " --bogus");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("usage:"), std::string::npos);
}

}  // namespace
