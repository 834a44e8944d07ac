/*
 * Tests app::Log, which stamps each line with the time, keeps a bounded in-memory tail and, when
 * given a folder, writes a recovery-*.log file there after removing the oldest of the earlier
 * logs. Hold(true) keeps new lines out of the file until Hold(false) or Close writes them, in
 * order. After Close the file stops growing while the tail still takes lines. An empty or unusable
 * folder leaves only the tail, and every call still works.
 */
#include "app/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "fixtures/tools.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;

std::string fileText(const std::string& path) {
  auto b = fixtures::ReadFile(path);
  return std::string(b.begin(), b.end());
}

// The sort puts the log names in date-and-time order and puts "notes.txt" before every "recovery-"
// name.
std::vector<std::string> logFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Log, KeepsTheNewest29OldFilesPlusTheNewOne) {
  TempDir dir;
  // i/28 picks month 1 or 2 and i%28 the day, so i=0 gives 20200101, i=6 gives 20200107 and i=34
  // gives 20200207.
  for (int i = 0; i < 35; i++) {
    char name[64];
    std::snprintf(name, sizeof name, "recovery-2020%02d%02d-101010.log", 1 + i / 28, 1 + i % 28);
    fixtures::WriteFile(dir / name, {'x'});
  }
  fixtures::WriteFile(dir / "notes.txt", {'x'});  // not a log file: left alone
  auto log = Log::Open(dir.path().string());
  std::vector<std::string> names = logFiles(dir.path());
  // 31 is notes.txt, plus the 29 newest old logs, plus the new one. Of the 35 old logs, 35 - 29 =
  // 6 are removed, so 20200107 is the first that remains.
  ASSERT_EQ(names.size(), 31u);
  EXPECT_EQ(names.front(), "notes.txt");
  EXPECT_EQ(names[1], "recovery-20200107-101010.log");  // the 6 oldest are gone
  EXPECT_EQ(fs::path(log->Path()).filename().string(), names.back());
  EXPECT_TRUE(std::regex_match(names.back(), std::regex(R"(recovery-\d{8}-\d{6}\.log)")));
}

TEST(Log, LinesAreStampedAndEndOnce) {
  TempDir dir;
  auto log = Log::Open(dir.path().string());
  log->Printf("plain %d", 7);
  log->Write("ends\n");
  // Printf takes Go-style verbs such as %v and %q. A message that already ends in a newline gets
  // no second one. The stamp goes only at its start, not before the tab-indented continuation
  // lines.
  log->Printf("panic: %v\n%s", "boom", "\tframe 1\n\tframe 2\n");
  log->Printf("quoted %q %%", "a\"b");
  log->Close();
  std::string text = fileText(log->Path());
  std::regex want(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} plain 7\n)"
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} ends\n)"
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} panic: boom\n\tframe 1\n\tframe 2\n)"
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} quoted "a\\"b" %\n)");
  EXPECT_TRUE(std::regex_match(text, want)) << text;
  // With nothing held, the tail holds exactly the bytes that were written to the file.
  EXPECT_EQ(log->Text(), text);
}

TEST(Log, MemoryTailIsCutToThreeQuarters) {
  auto log = Log::Open("");
  std::string line(99, 'a');
  size_t maxSeen = 0;
  for (int i = 0; i < 6000; i++) {  // well over 600,000 bytes with the stamps
    log->Write(line + std::to_string(i));
    maxSeen = std::max(maxSeen, log->Text().size());
  }
  std::string tail = log->Text();
  // The tail is cut before it passes kMax. After a cut it still keeps at least kKeep bytes, and it
  // ends with the newest line.
  EXPECT_LE(maxSeen, Log::kMax);
  EXPECT_TRUE(tail.ends_with(line + "5999\n"));
  EXPECT_GE(tail.size(), Log::kKeep);
}

TEST(Log, HoldKeepsLinesOutOfTheFileUntilReleased) {
  struct Case {
    const char* name;
    bool releaseByClose;
  };
  // Both ways of ending a hold must write the held lines to the file in the order they were
  // written, after the lines written before the hold.
  for (Case c : {Case{"Hold(false)", false}, Case{"Close", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto log = Log::Open(dir.path().string());
    log->Write("before");
    log->Hold(true);
    log->Write("held 1");
    log->Write("held 2");
    EXPECT_NE(log->Text().find("held 2"), std::string::npos);
    // While the log is held, lines appear in the tail at once but not in the file.
    EXPECT_EQ(fileText(log->Path()).find("held"), std::string::npos);
    if (c.releaseByClose) {
      log->Close();
    } else {
      log->Hold(false);
      log->Write("after");
    }
    std::string text = fileText(log->Path());
    size_t b = text.find("before"), h1 = text.find("held 1"), h2 = text.find("held 2");
    ASSERT_NE(h2, std::string::npos) << text;
    EXPECT_LT(b, h1);
    EXPECT_LT(h1, h2);
    if (!c.releaseByClose) {
      EXPECT_LT(h2, text.find("after"));
    }
  }
}

TEST(Log, HeldLinesPastTheCapNeverReachTheFile) {
  TempDir dir;
  auto log = Log::Open(dir.path().string());
  log->Hold(true);
  std::string big(1 << 20, 'h');
  for (int i = 0; i < 4; i++) log->Write(big);  // reaches the 4 MiB cap
  // This line comes after the held bytes are full: the tail shows it, but it is never written out
  // when the hold ends.
  log->Write("dropped line");
  EXPECT_NE(log->Text().find("dropped line"), std::string::npos);
  log->Hold(false);
  log->Write("written again");
  std::string text = fileText(log->Path());
  EXPECT_EQ(text.find("dropped line"), std::string::npos);
  EXPECT_NE(text.find("written again"), std::string::npos);
  // The held lines that fitted under the cap were still written, so the file holds at least
  // kHeldMax bytes.
  EXPECT_GE(text.size(), Log::kHeldMax);
}

TEST(Log, WithoutAFileTheTailStillWorks) {
  TempDir dir;
  fixtures::WriteFile(dir / "blocker", {'x'});  // a file where the folder should be
  struct Case {
    const char* name;
    std::string dir;
    bool pathSet;
  };
  // With no folder, Path stays empty. With a folder that cannot be created because a file is in
  // the way, Path is set but nothing can be written. In both cases, writes, holds and writes after
  // Close still reach the tail.
  for (const Case& c : {Case{"no folder", "", false}, Case{"cannot create", dir / "blocker", true}}) {
    SCOPED_TRACE(c.name);
    auto log = Log::Open(c.dir);
    log->Write("still here");
    log->Hold(true);
    log->Write("held");
    log->Hold(false);
    log->Close();
    log->Write("after close");
    EXPECT_EQ(!log->Path().empty(), c.pathSet);
    EXPECT_NE(log->Text().find("after close"), std::string::npos);
  }
}

TEST(Log, LinesAfterCloseStayInMemory) {
  TempDir dir;
  auto log = Log::Open(dir.path().string());
  log->Write("one");
  log->Close();
  log->Write("two");
  // Close ends writing to the file, so "two" exists only in memory.
  EXPECT_EQ(fileText(log->Path()).find("two"), std::string::npos);
  EXPECT_NE(log->Text().find("two"), std::string::npos);
}

}  // namespace
}  // namespace app
