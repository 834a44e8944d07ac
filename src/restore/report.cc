/*
 * Builds the plain-text recovery report in memory: the constructor writes the heading, Ok, Damaged
 * and Failed each add one line per handled file, and Finish adds the totals, after which Run
 * writes text() into the target folder.
 */
#include "restore/report.h"

#include <cstdio>

#include "base/format.h"
#include "restore/job.h"

namespace restore {

std::string ReportDate(base::Time t) {
  base::Civil c = base::LocalCivil(t);
  char buf[64];
  // Day before month, each zero-padded, and no seconds; the year is cast to long long to match
  // %lld.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04lld %02d:%02d", c.day, c.month, (long long)c.year,
                c.hour, c.min);
  return buf;
}

Report::Report(base::Time now, const std::string& folder) {
  line("Velmarine File Recovery \u2013 report");
  line("Date: " + ReportDate(now));
  line("Folder: " + folder);
  line("");
}

// Labels are padded to 11 characters so that the paths line up.
void Report::Ok(const std::string& path, const std::string& rel) {
  line(base::Sprintf("OK         %s -> %s", path, rel));
}

void Report::Damaged(const std::string& path, const std::string& rel, const std::string& remark) {
  line(base::Sprintf("DAMAGED    %s -> %s (%s)", path, rel, remark));
}

void Report::Failed(const std::string& path, const std::string& err) {
  line(base::Sprintf("FAILED     %s \u2013 %s", path, err));
}

void Report::Finish(const Result& r, bool stopped) {
  // The stop note comes before the totals, which then count only the files handled before the
  // stop.
  if (stopped) {
    line("");
    line("The recovery was stopped before the end.");
  }
  line("");
  line(base::Sprintf("Recovered: %d file(s), %d of them damaged. Failed: %d.", r.Recovered, r.Damaged,
                     r.Failed));
}

}  // namespace restore
