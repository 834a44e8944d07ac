// The program log: one text file per run in the log folder, plus the last
// part of what was written kept in memory for the page. While the scanned
// drive holds the log folder the log can be put on hold, so that lines are
// kept in memory instead of overwriting deleted data on that drive.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/time.h"

namespace app {

class Log : public std::enable_shared_from_this<Log> {
 public:
  static constexpr size_t kMax = 524288;         // the memory tail's limit
  static constexpr size_t kKeep = 393216;        // what is kept when it is cut
  static constexpr size_t kHeldMax = 4194304;    // held lines kept for the file
  static constexpr int kKeepOld = 29;            // older log files kept at start

  // Never fails: without a folder, or when the file cannot be made, the log
  // keeps its memory tail only.
  static std::shared_ptr<Log> Open(const std::string& dir);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  template <class... A>
  void Printf(std::string_view fmt, const A&... args) {
    Write(base::Sprintf(fmt, args...));
  }
  // Writes one finished message as one stamped line.
  void Write(std::string_view msg);
  // The log as a function other parts can call.
  base::LogFn Fn();

  void Hold(bool on);
  std::string Text();
  std::string Path();
  // Writes what is held and closes the file; later lines stay in memory.
  void Close();

 private:
  Log() = default;
  void writeFile(std::string_view s);

  std::mutex mu_;
  bool hold_ = false;
  std::string held_;
  std::string buf_;
  FILE* file_ = nullptr;
  std::string path_;
};

// "recovery-20240501-102030.log" for a local start time.
std::string LogFileName(base::Time t);
// "2024/05/01 10:20:30.123456 " for a local time.
std::string LogStamp(base::Time t);

}  // namespace app
