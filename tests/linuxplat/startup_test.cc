/*
 * Checks the startup helpers and the platform's desktop calls. Plain tests cover who may read
 * drives, where the data folder goes, the one-instance lock and host facts. EnvGuard sets an
 * environment variable for one scope and puts the old value back when it is destroyed. The
 * FakeTools fixture points PATH at a temp folder of shell scripts that stand in for xdg-open,
 * zenity and kdialog. Scripts can log their arguments to an args file that the test reads back,
 * expectPicked checks each pick's outcome, and the last test ends a picker that is still running
 * on another thread.
 */
#include "linuxplat/startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include "fixtures/tools.h"
#include "linuxplat/platform.h"
#include "linuxplat/spawn.h"

namespace {

// Sets (or unsets) an environment variable for one scope.
class EnvGuard {
 public:
  // The old value is copied into a string before setenv runs, because a later setenv may overwrite
  // the text that getenv returned.
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the value seen at construction, or removes the variable if it was unset then.
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; every caller here passes a
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Startup, WhoMayReadDrives) {
  struct Case {
    uid_t uid;
    std::vector<gid_t> groups;
    bool known;
    bool may;
  };
  // Group 6 stands for the disk group. known says whether the system has that group at all, so
  // membership in 6 counts only when known is true. Root may read drives with no groups.
  const std::vector<Case> cases = {
      {0, {}, false, true},         // root
      {1000, {1000, 6}, true, true},  // in the disk group (6)
      {1000, {1000, 27}, true, false},
      {1000, {6}, false, false},  // no disk group on this system
  };
  for (const Case& c : cases) EXPECT_EQ(linuxplat::CanReadDrives(c.uid, c.groups, 6, c.known), c.may) << c.uid;
}

TEST(Startup, DataFolder) {
  {
    // The inner scope ends this guard before the next one is built, so the variable is back to its
    // old value first.
    EnvGuard g("VELMARINE_DATA_DIR", "/tmp/custom data");
    EXPECT_EQ(linuxplat::DataDir(), "/tmp/custom data");
  }
  EnvGuard g("VELMARINE_DATA_DIR", std::nullopt);
  EnvGuard x("XDG_DATA_HOME", "/home/u/.data");
  EnvGuard h("HOME", "/home/u");
  // Root gets the fixed system folder; other users get XDG_DATA_HOME plus the program folder.
  if (geteuid() == 0) {
    EXPECT_EQ(linuxplat::DataDir(), "/var/lib/velmarine/file-recovery");
  } else {
    EXPECT_EQ(linuxplat::DataDir(), "/home/u/.data/velmarine/file-recovery");
  }
}

TEST(Startup, OneInstancePerDataFolder) {
  fixtures::TempDir a, b;
  std::string dataA = a / "data";
  // The data folder does not exist yet, and the first call creates it together with the lock file.
  EXPECT_TRUE(linuxplat::SingleInstance(dataA));
  EXPECT_TRUE(std::filesystem::exists(dataA + "/VelmarineFileRecovery.lock"));
  EXPECT_FALSE(linuxplat::SingleInstance(dataA));
  EXPECT_TRUE(linuxplat::SingleInstance(b.path().string()));
  // Another process sees the lock too.
  fixtures::RunResult r = fixtures::Run("flock -n '" + dataA + "/VelmarineFileRecovery.lock' true");
  // flock -n fails at once instead of waiting, and it fails because this process still holds the
  // lock on dataA.
  EXPECT_NE(r.code, 0);
  // A lock file that cannot be made does not stop the program.
  fixtures::WriteFile(a / "file", {1});
  // The path is a regular file, so no lock file can be made under it, and the call still returns
  // true.
  EXPECT_TRUE(linuxplat::SingleInstance(a / "file"));
}

TEST(Startup, HostFactsAndPrivileges) {
  EXPECT_FALSE(linuxplat::HostName().empty());
  EXPECT_FALSE(linuxplat::KernelRelease().empty());
  // The privilege check is only run when the test itself runs as root.
  if (geteuid() == 0) {
    base::Error e = linuxplat::CheckPrivileges();
    EXPECT_FALSE(e) << e.text();
  }
}

// A pick's outcome against "the folder" or "error: text".
void expectPicked(const base::Result<std::string>& p, const std::string& want) {
  // "error: " is 7 characters long, so substr(7) is the expected message.
  if (want.rfind("error: ", 0) == 0) {
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().text(), want.substr(7));
  } else {
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(*p, want);
  }
}

// A folder on PATH with fake helper programs.
class FakeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // PATH holds only the temp folder, so only the fake scripts are found. DISPLAY is set and
    // WAYLAND_DISPLAY is removed so that the display test depends on DISPLAY alone.
    path_.emplace("PATH", tmp.path().string());
    display_.emplace("DISPLAY", ":99");
    wayland_.emplace("WAYLAND_DISPLAY", std::nullopt);
  }
  // Writes a /bin/sh script with the given body and makes it executable with mode 0755.
  void tool(const std::string& name, const std::string& body) {
    std::string p = tmp / name;
    std::string text = "#!/bin/sh\n" + body + "\n";
    fixtures::WriteFile(p, std::vector<uint8_t>(text.begin(), text.end()));
    chmod(p.c_str(), 0755);
  }
  std::string args() {
    auto b = fixtures::ReadFile(tmp / "args");
    return std::string(b.begin(), b.end());
  }
  fixtures::TempDir tmp;
  std::optional<EnvGuard> path_, display_, wayland_;
  linuxplat::Platform pf{linuxplat::Options{.sysRoot = "/nonexistent"}};
};

TEST_F(FakeTools, OpenPathPassesThePathAsOneArgument) {
  // The fake xdg-open prints its argument count, then each argument, each followed by "|". A log
  // of "1|x|" therefore means exactly one argument, x.
  tool("xdg-open", "/usr/bin/printf '%s|' \"$#\" \"$@\" > " + (tmp / "args"));
  std::string odd = tmp / "a folder; $(touch pwned) & `id`";
  EXPECT_FALSE(pf.OpenPath(odd));
  EXPECT_EQ(args(), "1|" + odd + "|");
  // The shell characters in the name must reach xdg-open as plain text, so no file named pwned
  // appears.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(pf.OpenPath("-rf"));
  // A path that starts with "-" gets a "./" prefix so xdg-open cannot read it as an option.
  EXPECT_EQ(args(), "1|./-rf|");
  EXPECT_FALSE(pf.OpenPath("http://127.0.0.1:8080/?t=abc"));
  EXPECT_EQ(args(), "1|http://127.0.0.1:8080/?t=abc|");

  tool("xdg-open", "exit 3");
  base::Error e = pf.OpenPath("/x");
  // A non-zero exit becomes an error naming the tool, the path and the exit status.
  EXPECT_EQ(e.text(), "xdg-open /x: exit status 3");

  std::filesystem::remove(tmp / "xdg-open");
  EXPECT_EQ(pf.OpenPath("/x").text(), "xdg-open: not found");
}

TEST_F(FakeTools, PickFolder) {
  std::string chosen = tmp / "chosen dir";
  std::filesystem::create_directories(chosen);
  // The fake zenity logs its arguments and prints the chosen folder, as the real dialog does when
  // the user picks one.
  tool("zenity", "/usr/bin/printf '%s|' \"$@\" > " + (tmp / "args") + "; echo '" + chosen + "'");
  auto r = pf.PickFolder(tmp.path().string());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, chosen);
  // An existing start folder is passed as --filename with a trailing slash.
  EXPECT_EQ(args(), "--file-selection|--directory|--title=Where should the recovered files go?|--filename=" +
                        tmp.path().string() + "/|");
  // A start folder that is gone still opens the dialog, at its default place.
  ASSERT_TRUE(pf.PickFolder(tmp / "gone"));
  // A start folder that is gone is left out of the arguments.
  EXPECT_EQ(args(), "--file-selection|--directory|--title=Where should the recovered files go?|");

  struct Case {
    std::string body;
    std::string result;  // the folder, or "error: text"
  };
  // Exit status 1 means the dialog was cancelled: the pick succeeds with an empty folder and no
  // error. Other failures give an error. An empty answer and an answer that is a file each get
  // their own message.
  const std::vector<Case> cases = {
      {"exit 1", ""},
      {"exit 5", "error: the folder dialog failed"},
      {"echo", "error: no folder was chosen"},
      {"echo " + (tmp / "zenity"), "error: this place is not a folder on a drive – choose a folder on a drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    tool("zenity", c.body);
    auto p = pf.PickFolder("");
    expectPicked(p, c.result);
  }

  std::filesystem::remove(tmp / "zenity");
  // With zenity removed, kdialog is used instead, and its arguments are in kdialog's own form.
  tool("kdialog", "/usr/bin/printf '%s|' \"$@\" > " + (tmp / "args") + "; echo '" + chosen + "'");
  ASSERT_TRUE(pf.PickFolder(chosen));
  EXPECT_EQ(args(), "--title|Where should the recovered files go?|--getexistingdirectory|" + chosen + "|");

  std::filesystem::remove(tmp / "kdialog");
  auto none = pf.PickFolder("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(),
            "the folder dialog could not be opened: neither zenity nor kdialog is installed; type the folder's path "
            "instead");
  // DISPLAY is now unset as well, so the error reports that there is no display instead of naming
  // the missing tools.
  EnvGuard noDisplay("DISPLAY", std::nullopt);
  auto headless = pf.PickFolder("");
  ASSERT_FALSE(headless);
  EXPECT_EQ(headless.error().text(),
            "the folder dialog could not be opened: there is no display here; type the folder's path instead");
}

}  // namespace

namespace {

TEST_F(FakeTools, PickFolderThroughTheWindowsOwnPicker) {
  std::string chosen = tmp / "chosen dir";
  std::filesystem::create_directories(chosen);
  // The fake zenity leaves a marker file if it ever runs; a picker set through SetPicker must be
  // used in its place.
  tool("zenity", "touch " + (tmp / "zenity ran"));
  struct Case {
    base::Result<std::string> answer;
    std::string result;  // the folder, or "error: text"
  };
  const std::vector<Case> cases = {
      {chosen, chosen},
      {std::string(), ""},
      {std::string(tmp / "zenity"), "error: this place is not a folder on a drive – choose a folder on a drive"},
      {base::Error("the folder dialog failed"), "error: the folder dialog failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    std::string asked;
    // The callback records the start folder and title it was given and returns the case's answer,
    // which can be a folder, an empty string or an error.
    pf.SetPicker([&](const std::string& start, const std::string& title) {
      asked = start + "|" + title;
      return c.answer;
    });
    auto p = pf.PickFolder("/start");
    EXPECT_EQ(asked, "/start|Where should the recovered files go?");
    expectPicked(p, c.result);
  }
  EXPECT_FALSE(std::filesystem::exists(tmp / "zenity ran"));
}

// At shutdown an open helper picker is ended, even one that ignores SIGTERM,
// and later picks answer "none chosen" without showing anything.
TEST_F(FakeTools, StopPickingEndsTheHelperPicker) {
  // Runs twice: once with a plain script, and once with one that ignores SIGTERM. An ignored
  // signal stays ignored across exec, so the sleep ignores it too.
  for (std::string ignoreTerm : {"", "trap '' TERM; "}) {
    SCOPED_TRACE(ignoreTerm);
    std::filesystem::remove(tmp / "pid");
    linuxplat::Platform p{linuxplat::Options{.sysRoot = "/nonexistent"}};
    // $$ is the shell's pid, and exec replaces the shell with sleep under that same pid, so the
    // pid file names the running picker.
    tool("zenity", ignoreTerm + "echo $$ > " + (tmp / "pid") + "; exec /bin/sleep 120");
    auto picked = std::async(std::launch::async, [&] { return p.PickFolder(""); });
    // Waits up to 200 × 50 ms = 10 s for the pid file to hold at least two bytes: a digit and the
    // newline.
    for (int i = 0; i < 200 && fixtures::ReadFile(tmp / "pid").size() < 2; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The pick must still be open before StopPicking is called.
    EXPECT_EQ(picked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    auto stopped = std::chrono::steady_clock::now();
    p.StopPicking();
    ASSERT_EQ(picked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // StopPicking must end the picker in under 10 s, even when SIGTERM is ignored.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
    auto r = picked.get();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, "");
    auto pid = fixtures::ReadFile(tmp / "pid");
    // kill with signal 0 only checks that the process exists. A non-zero result means the picker
    // is gone.
    EXPECT_NE(kill(std::atoi(std::string(pid.begin(), pid.end()).c_str()), 0), 0) << "the picker still runs";

    tool("zenity", "touch " + (tmp / "zenity ran"));
    // After StopPicking, a new pick returns an empty folder and never starts zenity.
    auto later = p.PickFolder("");
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, "");
    EXPECT_FALSE(std::filesystem::exists(tmp / "zenity ran"));
  }
}

}  // namespace
