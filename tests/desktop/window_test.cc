// The real program on a private X server (Xvfb), seen and driven as a person
// would: its window and page, the close guard during a recovery and a scan,
// the "already open" box of a second start, and the browser fallback when
// WebKitGTK cannot be loaded. Screenshots are kept in the build folder
// (screenshots/) to be looked at.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <future>
#include <regex>

#include <nlohmann/json.hpp>

#include "desktop/xsession.h"
#include "fixtures/faultfs.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using fixtures::TempDir;

const char kAlreadyOpen[] = "Velmarine File Recovery is already open on this computer.";

// One run of the program on its own X server, data folder and home.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "identify"})
      if (!fixtures::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    if (!x.ok()) GTEST_SKIP() << "Xvfb did not start";
    fs::create_directories(shots);
    // xdg-open stands for the user's browser: it notes what it was asked.
    fs::create_directories(dir / "bin");
    fixtures::Run("printf '#!/bin/sh\\necho \"$1\" >> " + dir / "opened.txt" + "\\n' > " + dir / "bin/xdg-open" +
                  " && chmod +x " + dir / "bin/xdg-open");
  }

  std::map<std::string, std::string> env(const std::string& data = "data") const {
    return {{"DISPLAY", x.display()},
            {"VELMARINE_DATA_DIR", dir / data},
            {"HOME", dir.path().string()},
            {"XDG_CACHE_HOME", dir / "cache"},
            {"PATH", dir / "bin" + ":" + std::getenv("PATH")},
            {"NO_AT_BRIDGE", "1"},
            {"LSAN_OPTIONS", "suppressions=" VM_SOURCE_DIR "/tests/desktop/lsan.supp"},
            // GTK, WebKit and fontconfig keep one-time allocations to the end
            // of the process; the program's own code is checked by the other
            // suites under the sanitizers.
            {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
  }

  // Starts the program and connects to the address it prints.
  std::unique_ptr<xtest::Process> start(std::vector<std::string> args,
                                        std::map<std::string, std::string> extra = {}) {
    args.insert(args.begin(), VM_RECOVERY_EXE);
    auto e = env();
    for (auto& [k, v] : extra) e[k] = v;
    auto p = std::make_unique<xtest::Process>(args, e, dir / "stderr.txt");
    address = p->Line();
    std::smatch m;
    if (std::regex_match(address, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+))"))) {
      cli = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(m[1]));
      cli->set_read_timeout(30, 0);
      token = m[2];
    }
    return p;
  }

  json get(const std::string& path) {
    auto r = cli->Get(path, {{"X-Token", token}});
    return r && r->status == 200 ? json::parse(r->body) : json();
  }
  json post(const std::string& path, const json& body) {
    auto r = cli->Post(path, {{"X-Token", token}}, body.dump(), "application/json");
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  // Waits until the state satisfies pred.
  template <class P>
  bool awaitState(P pred, std::chrono::seconds wait = 90s) {
    for (auto end = xtest::Clock::now() + wait; xtest::Clock::now() < end; std::this_thread::sleep_for(100ms))
      if (pred(get("/api/state"))) return true;
    return false;
  }

  std::string logText() const {
    std::string all;
    for (auto& e : fs::directory_iterator(dir / "data/Logs")) {
      auto b = fixtures::ReadFile(e.path());
      all.append(b.begin(), b.end());
    }
    return all;
  }
  bool awaitLog(const std::string& text, std::chrono::seconds wait = 90s) const {
    for (auto end = xtest::Clock::now() + wait; xtest::Clock::now() < end; std::this_thread::sleep_for(200ms))
      if (fs::exists(dir / "data/Logs") && logText().find(text) != std::string::npos) return true;
    return false;
  }
  std::string file(const std::string& name) const {
    auto b = fixtures::ReadFile(dir / name);
    return {b.begin(), b.end()};
  }
  std::string shot(const std::string& name) const { return (shots / name).string(); }

  // Starts the program (proc, its window win) on the sample drive with its
  // file data slowed down to delayMs a read, so that scans and recoveries
  // last long enough to be interrupted; once the page is drawn, starts a
  // scan of the drive.
  void scanSlowDrive(unsigned delayMs, bool deep, const std::string& screenshot) {
    std::string img = dir / "sample-drive.img";
    fixtures::Run("gunzip -c " VM_SOURCE_DIR "/src/cmd/recovery/sample/sample-drive.img.gz > " + img);
    // Past the boot sector, the tables and the folders.
    slow = std::make_unique<fixtures::FaultFs>(img, std::vector<fixtures::FaultFs::Range>{},
                                               std::vector<fixtures::FaultFs::Range>{{36864, 8 << 20, delayMs}});
    if (!slow->ok()) GTEST_SKIP() << slow->why();
    proc = start({"--image", slow->Path()});
    ASSERT_TRUE(cli) << address << file("stderr.txt");
    auto w = x.AwaitWindows(proc->pid(), 1);
    ASSERT_EQ(w.size(), 1u) << file("stderr.txt");
    win = w[0];
    ASSERT_GT(x.AwaitPainted(win, shot(screenshot)), 20);
    ASSERT_TRUE(awaitState([](const json& s) { return s.value("refreshing", true) == false; }));
    post("/api/scan", {{"id", "img:1"}, {"deep", deep}});
    ASSERT_TRUE(awaitState([](const json& s) { return s.contains("scan"); }));
  }

  // Asks for the folder picker through the API; its answer.
  std::future<json> pick(const std::string& start) {
    return std::async(std::launch::async, [this, start] { return post("/api/target/pick", {{"start", start}}); });
  }
  // The picker's window once it is on screen, or 0.
  unsigned long awaitPicker() {
    std::string id;
    for (int i = 0; i < 150 && id.empty(); i++, std::this_thread::sleep_for(200ms))
      id = x.Run("xdotool search --onlyvisible --name '^Where should the recovered files go'").out;
    return id.empty() ? 0 : std::stoul(id);
  }
  // The window a dialog belongs to (its WM_TRANSIENT_FOR), or 0.
  unsigned long transientFor(unsigned long id) {
    std::smatch m;
    std::string out = x.Run("xprop -id " + std::to_string(id) + " WM_TRANSIENT_FOR").out;
    return std::regex_search(out, m, std::regex("window id # (0x[0-9a-f]+)")) ? std::stoul(m[1], nullptr, 16) : 0;
  }

  TempDir dir;
  xtest::Xvfb x;
  fs::path shots = fs::path(VM_SCREENSHOT_DIR);
  std::string address, token;
  std::unique_ptr<httplib::Client> cli;
  std::unique_ptr<fixtures::FaultFs> slow;  // unmounted after the program has ended
  std::unique_ptr<xtest::Process> proc;
  unsigned long win = 0;
};

TEST_F(Desktop, WindowShowsThePageAtItsSizeAndClosesWhenIdle) {
  auto p = start({"--demo"});
  ASSERT_TRUE(cli) << address << file("stderr.txt");
  auto w = x.AwaitWindows(p->pid(), 1);
  ASSERT_EQ(w.size(), 1u) << file("stderr.txt");
  // Centred on the 1600 × 1000 screen, with its smallest size for the window
  // manager.
  auto g = x.GeometryOf(w[0]);
  EXPECT_EQ(g.width, 1240);
  EXPECT_EQ(g.height, 840);
  EXPECT_EQ(g.x, (1600 - 1240) / 2);
  EXPECT_EQ(g.y, (1000 - 840) / 2);
  EXPECT_NE(x.Run("xprop -id " + std::to_string(w[0]) + " WM_NORMAL_HINTS").out.find("minimum size: 980 by 660"),
            std::string::npos);
  EXPECT_NE(x.Run("xprop -id " + std::to_string(w[0]) + " _NET_WM_ICON").out.find("Icon (128 x 128)"), std::string::npos);

  // The page itself, in the window's browser, asked for the state.
  ASSERT_TRUE(awaitLog("page: first API answer GET /api/state from \"Mozilla")) << logText();
  EXPECT_NE(logText().find("AppleWebKit"), std::string::npos);
  EXPECT_GT(x.AwaitPainted(w[0], shot("window.png")), 20) << "blank window";
  // The sample drive of --demo is listed.
  json st = get("/api/state");
  bool sample = false;
  for (auto& d : st["drives"]) sample |= d["label"] == "sample-drive.img";
  EXPECT_TRUE(sample) << st.dump();

  // The folder picker comes up over the window, owned by it and modal, at
  // the start folder; its default button picks that folder.
  fs::create_directories(dir / "target dir");
  auto picked = pick(dir / "target dir");
  unsigned long picker = awaitPicker();
  ASSERT_NE(picker, 0u) << "no folder picker";
  EXPECT_EQ(transientFor(picker), w[0]);
  EXPECT_NE(x.Run("xprop -id " + std::to_string(picker) + " _NET_WM_STATE").out.find("_NET_WM_STATE_MODAL"),
            std::string::npos);
  x.AwaitPainted(picker, shot("folder-picker.png"), 10s);
  x.Screenshot(0, shot("folder-picker-screen.png"));
  x.Key(picker, "Return");
  ASSERT_EQ(picked.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(picked.get(), json({{"path", dir / "target dir"}}));

  // Nothing is being recovered: closing asks nothing and ends the program.
  x.AskToClose(w[0]);
  EXPECT_EQ(p->Wait(30s), 0);
  EXPECT_NE(logText().find("window closed"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "opened.txt"));  // nothing went to the browser
}

// The program's end does not wait for an open folder picker: closing the
// window (its close button works under the modal picker) or a stop signal
// cancels the pick.
TEST_F(Desktop, AnOpenFolderPickerDoesNotHoldTheProgram) {
  for (bool signal : {false, true}) {
    SCOPED_TRACE(signal ? "SIGTERM" : "window closed");
    auto p = start({});
    ASSERT_TRUE(cli) << address << file("stderr.txt");
    auto w = x.AwaitWindows(p->pid(), 1);
    ASSERT_EQ(w.size(), 1u) << file("stderr.txt");
    auto picked = pick("");
    unsigned long picker = awaitPicker();
    ASSERT_NE(picker, 0u) << "no folder picker";
    EXPECT_EQ(transientFor(picker), w[0]);
    if (signal)
      kill(p->pid(), SIGTERM);
    else
      x.AskToClose(w[0]);
    EXPECT_EQ(p->Wait(15s), 0) << file("stderr.txt");
    ASSERT_EQ(picked.wait_for(10s), std::future_status::ready);
    // Answered "none chosen" before the server closed.
    EXPECT_EQ(picked.get(), json({{"path", ""}}));
  }
}

TEST_F(Desktop, ClosingDuringARecoveryAsksFirst) {
  scanSlowDrive(15000, false, "recovery-window.png");
  if (IsSkipped() || HasFatalFailure()) return;
  auto& p = proc;
  auto w = std::vector<unsigned long>{win};
  ASSERT_TRUE(awaitState([](const json& s) { return !s["scan"]["running"].get<bool>(); }));
  json ids = get("/api/ids");
  ASSERT_GE(ids["ids"].size(), 5u) << ids.dump();
  json r = post("/api/recover", {{"ids", ids["ids"]}, {"target", dir / "out"}, {"keep", true}});
  ASSERT_FALSE(r.contains("error")) << r.dump();
  ASSERT_EQ(get("/api/state")["job"]["state"], "running");

  // No: the window and the recovery go on.
  x.AskToClose(w[0]);
  auto boxes = x.AwaitWindows(p->pid(), 2, 30s);
  ASSERT_EQ(boxes.size(), 2u) << "no question";
  EXPECT_GT(x.Screenshot(boxes[1], shot("close-question.png")), 20);
  x.Screenshot(0, shot("close-question-screen.png"));
  x.AskToClose(boxes[1]);  // the box's own close button: No
  ASSERT_EQ(x.AwaitAtMost(p->pid(), 1).size(), 1u);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(x.Windows(p->pid()).size(), 1u);
  EXPECT_EQ(get("/api/state")["job"]["state"], "running");
  EXPECT_EQ(p->Wait(0ms), -1);

  // Yes: the recovery is cancelled and the program ends within 60 s.
  x.AskToClose(w[0]);
  boxes = x.AwaitWindows(p->pid(), 2, 30s);
  ASSERT_EQ(boxes.size(), 2u);
  x.Key(boxes[1], "Return");  // Yes is the default button
  auto asked = xtest::Clock::now();
  EXPECT_EQ(p->Wait(70s), 0);
  EXPECT_LT(xtest::Clock::now() - asked, 60s);
  std::string log = logText();
  EXPECT_NE(log.find("window closed"), std::string::npos) << log;
  EXPECT_NE(log.find("Recovery ended: cancelled"), std::string::npos) << log;
}

TEST_F(Desktop, ClosingDuringAScanEndsAtOnce) {
  scanSlowDrive(2000, true, "scan-window.png");
  if (IsSkipped() || HasFatalFailure()) return;
  auto& p = proc;
  auto w = std::vector<unsigned long>{win};
  ASSERT_TRUE(awaitState([](const json& s) { return s["scan"]["running"].get<bool>(); }));

  x.AskToClose(w[0]);
  // No question; the program does not wait for the scan's slow reads to end.
  EXPECT_EQ(p->Wait(15s), 0);
  EXPECT_NE(logText().find("window closed"), std::string::npos);
}

TEST_F(Desktop, SecondStartSaysAlreadyOpen) {
  auto first = start({});
  ASSERT_TRUE(cli) << address << file("stderr.txt");
  ASSERT_EQ(x.AwaitWindows(first->pid(), 1).size(), 1u) << file("stderr.txt");

  xtest::Process second({VM_RECOVERY_EXE}, env(), dir / "stderr2.txt");
  auto box = x.AwaitWindows(second.pid(), 1, 30s);
  ASSERT_EQ(box.size(), 1u) << file("stderr2.txt");
  EXPECT_GT(x.Screenshot(box[0], shot("already-open.png")), 20);
  EXPECT_NE(file("stderr2.txt").find(kAlreadyOpen), std::string::npos);
  x.AskToClose(box[0]);
  EXPECT_EQ(second.Wait(30s), 1);
  // A stop signal ends it too, while its box is up.
  xtest::Process third({VM_RECOVERY_EXE}, env(), dir / "stderr3.txt");
  ASSERT_EQ(x.AwaitWindows(third.pid(), 1, 30s).size(), 1u) << file("stderr3.txt");
  kill(third.pid(), SIGTERM);
  EXPECT_EQ(third.Wait(10s), 1);
  // The first one still serves, in its window.
  EXPECT_TRUE(get("/api/state").contains("drives"));
  EXPECT_EQ(x.Windows(first->pid()).size(), 1u);
}

TEST_F(Desktop, WithoutWebKitTheWebBrowserIsOffered) {
  // A WebKitGTK library that cannot be loaded, found before the real one.
  fs::create_directories(dir / "lib");
  fixtures::WriteFile(dir / "lib/libwebkit2gtk-4.1.so.0", {});
  auto p = start({}, {{"LD_LIBRARY_PATH", dir / "lib"}});
  ASSERT_TRUE(cli) << address << file("stderr.txt");
  auto q = x.AwaitWindows(p->pid(), 1);
  ASSERT_EQ(q.size(), 1u) << file("stderr.txt");
  EXPECT_GT(x.Screenshot(q[0], shot("fallback-question.png")), 20);
  EXPECT_TRUE(awaitLog("WebKitGTK missing: libwebkit2gtk-4.1.so.0 could not be loaded")) << logText();

  // Yes: the page address, with this run's token, goes to the browser, and a
  // box waits for the user to finish.
  x.Key(q[0], "Return");
  for (int i = 0; i < 100 && !fs::exists(dir / "opened.txt"); i++) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(file("opened.txt"), address + "\n");
  auto ok = x.AwaitWindows(p->pid(), 1, 30s);
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_NE(ok[0], q[0]);
  EXPECT_GT(x.Screenshot(ok[0], shot("fallback-browser-open.png")), 20);
  EXPECT_TRUE(get("/api/state").contains("drives"));  // serving until OK
  x.Key(ok[0], "Return");
  EXPECT_EQ(p->Wait(30s), 0);
}

}  // namespace
