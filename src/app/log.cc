#include "app/log.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace app {

namespace fs = std::filesystem;

std::string LogFileName(base::Time t) {
  base::Civil c = base::LocalCivil(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "recovery-%04lld%02d%02d-%02d%02d%02d.log", (long long)c.year,
                c.month, c.day, c.hour, c.min, c.sec);
  return buf;
}

std::string LogStamp(base::Time t) {
  base::Civil c = base::LocalCivil(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld/%02d/%02d %02d:%02d:%02d.%06d ", (long long)c.year,
                c.month, c.day, c.hour, c.min, c.sec, c.nsec / 1000);
  return buf;
}

namespace {

// Deletes the oldest "recovery-*.log" files until keep remain. The names
// carry the start time, so text order is age order.
void prune(const fs::path& dir, int keep) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (n.size() >= 14 && n.starts_with("recovery-") && n.ends_with(".log")) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + size_t(keep) < names.size(); i++) fs::remove(dir / names[i], ec);
}

}  // namespace

std::shared_ptr<Log> Log::Open(const std::string& dir) {
  std::shared_ptr<Log> l(new Log());
  if (dir.empty()) return l;
  std::error_code ec;
  fs::create_directories(dir, ec);
  prune(dir, kKeepOld);
  l->path_ = (fs::path(dir) / LogFileName(base::Time::Now())).string();
  // Binary on Windows too: the file holds the same bytes as Text() (the C
  // runtime's text mode would add a CR to every line); "e" (close on exec)
  // is glibc's, which Microsoft's runtime may refuse.
#ifdef _WIN32
  l->file_ = std::fopen(l->path_.c_str(), "w+b");
#else
  l->file_ = std::fopen(l->path_.c_str(), "w+e");
#endif
  return l;
}

Log::~Log() { Close(); }

void Log::writeFile(std::string_view s) {
  if (!file_ || s.empty()) return;
  std::fwrite(s.data(), 1, s.size(), file_);
  std::fflush(file_);
}

void Log::Write(std::string_view msg) {
  std::string line = LogStamp(base::Time::Now());
  line += msg;
  if (line.back() != '\n') line += '\n';
  std::lock_guard lock(mu_);
  if (file_) {
    if (!hold_)
      writeFile(line);
    else if (held_.size() < kHeldMax)
      held_ += line;
  }
  buf_ += line;
  if (buf_.size() > kMax) buf_ = buf_.substr(buf_.size() - kKeep);
}

base::LogFn Log::Fn() {
  return [self = shared_from_this()](const std::string& msg) { self->Write(msg); };
}

void Log::Hold(bool on) {
  std::lock_guard lock(mu_);
  hold_ = on;
  if (!on && !held_.empty()) {
    writeFile(held_);
    held_.clear();
  }
}

std::string Log::Text() {
  std::lock_guard lock(mu_);
  return buf_;
}

std::string Log::Path() {
  std::lock_guard lock(mu_);
  return path_;
}

void Log::Close() {
  std::lock_guard lock(mu_);
  if (!file_) return;
  writeFile(held_);
  held_.clear();
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace app
