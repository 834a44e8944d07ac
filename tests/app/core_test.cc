// The core without HTTP: error views, Busy and Shutdown with a job slot.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "fake_platform.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Each case pairs an error with the view viewOf must give: a plain error gets code "error", the
// fixed title and its text with a leading lowercase letter raised ("no scan" becomes "No scan"),
// while "EOF" and "3 files" stay as they are; an error made from a view yields that view
// unchanged, even when wrapped.
TEST(ViewOf, EveryErrorBecomesAView) {
  base::ErrorView busy{"busy", "Files are being recovered", "Wait until the recovery has finished.", ""};
  struct Case {
    const char* name;
    base::Error err;
    base::ErrorView want;
  };
  const Case cases[] = {
      {"plain", base::Error("no scan"), {"error", "Something went wrong", "No scan", ""}},
      {"empty text", base::Error(""), {"error", "Something went wrong", "", ""}},
      {"already capital", base::Error("EOF"), {"error", "Something went wrong", "EOF", ""}},
      {"starts with a digit", base::Error("3 files"), {"error", "Something went wrong", "3 files", ""}},
      {"wrapped plain", base::Error::Wrap("internal error", base::Error("boom")),
       {"error", "Something went wrong", "Internal error: boom", ""}},
      {"view", base::Error::FromView(busy), busy},
      {"wrapped view", base::Error::Wrap("starting", base::Error::FromView(busy)), busy},
      {"view with hint",
       viewError("open", "The drive could not be read", "gone", "Check that it is connected."),
       {"open", "The drive could not be read", "gone", "Check that it is connected."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::ErrorView v = viewOf(c.err);
    EXPECT_EQ(v.code, c.want.code);
    EXPECT_EQ(v.title, c.want.title);
    EXPECT_EQ(v.text, c.want.text);
    EXPECT_EQ(v.hint, c.want.hint);
  }
  // viewJSON is expected to leave out "hint" when it is empty and to include it when it is set.
  EXPECT_EQ(viewJSON({"error", "T", "x", ""}), nlohmann::json({{"code", "error"}, {"title", "T"}, {"text", "x"}}));
  EXPECT_EQ(viewJSON({"open", "T", "x", "h"})["hint"], "h");
}

// A token must be 32 lowercase hex characters and differ between calls; SameToken must reject a
// prefix and an empty string, not only a different token of the same length.
TEST(Token, FreshAndHexEachRun) {
  std::string a = NewToken(), b = NewToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(SameToken(a, a));
  EXPECT_FALSE(SameToken(a, b));
  EXPECT_FALSE(SameToken(a, a.substr(0, 31)));
  EXPECT_FALSE(SameToken("", a));
}

// Each test gets its own core over a fresh fake platform, with a log given no folder.
std::shared_ptr<App> newApp() {
  auto pf = std::make_shared<apptest::FakePlatform>();
  return App::New(Env{"1.0.3", pf, Log::Open(""), ""});
}

// Installs a job in the given state, started now, and returns it so the test can change its state
// or watch its cancel flag.
std::shared_ptr<recJob> putJob(App& a, const char* state) {
  auto j = std::make_shared<recJob>();
  j->state = state;
  j->started = base::Time::Now();
  a.install(j);
  return j;
}

// Busy is empty with no job and for each finished state; only a "running" job gives the message.
TEST(Core, BusyOnlyWhileARecoveryRuns) {
  auto a = newApp();
  EXPECT_EQ(a->Busy(), "");
  auto j = putJob(*a, "running");
  EXPECT_EQ(a->Busy(),
            "Files are being recovered. Closing File Recovery stops it; the files saved so far stay "
            "in the folder.");
  for (const char* s : {"done", "cancelled", "failed"}) {
    a->changeJobs([&] { j->state = s; });
    EXPECT_EQ(a->Busy(), "") << s;
  }
}

TEST(Core, ShutdownCancelsTheJobAndWaitsAtMostTheLimit) {
  auto a = newApp();
  a->Shutdown(10s);  // nothing to end: returns at once

  // A job whose task ends when it is cancelled.
  auto quick = putJob(*a, "running");
  // The task polls the cancel flag every millisecond and closes done once it is set; Shutdown
  // returning well inside 5 s shows it waited for done rather than for its whole 10 s limit.
  std::thread task([&] {
    while (!quick->cancel.stop_requested()) std::this_thread::sleep_for(1ms);
    quick->done.Close();
  });
  auto t0 = std::chrono::steady_clock::now();
  a->Shutdown(10s);
  task.join();
  EXPECT_TRUE(quick->cancel.stop_requested());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);

  // A job that never ends: Shutdown returns when the wait has passed.
  auto stuck = putJob(*a, "running");
  t0 = std::chrono::steady_clock::now();
  a->Shutdown(200ms);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 200ms);
  EXPECT_TRUE(stuck->cancel.stop_requested());

  // A finished job is left alone.
  auto ended = putJob(*a, "done");
  a->Shutdown(10s);
  EXPECT_FALSE(ended->cancel.stop_requested());
}

}  // namespace
}  // namespace app
