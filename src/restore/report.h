// The plain-text report written into the target folder at the end of a
// job. Lines end with CR LF so that Notepad on any Windows shows them.
#pragma once

#include <string>

#include "base/time.h"

namespace restore {

struct Result;

class Report {
 public:
  // The heading: title, local date and time, folder, an empty line.
  Report(base::Time now, const std::string& folder);

  void Ok(const std::string& path, const std::string& rel);
  void Damaged(const std::string& path, const std::string& rel, const std::string& remark);
  void Failed(const std::string& path, const std::string& err);
  // The closing lines; stopped adds the note that the job did not finish.
  void Finish(const Result& r, bool stopped);

  const std::string& text() const { return text_; }

 private:
  void line(const std::string& s) { text_ += s + "\r\n"; }
  std::string text_;
};

// "13.05.2025 09:41" in the local time zone.
std::string ReportDate(base::Time t);

}  // namespace restore
