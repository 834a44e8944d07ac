// The machine-readable reports of a recovery, beside the text report: DFXML
// (the Digital Forensics XML that fiwalk and other carvers write) and CSV.
// Both are written as the job goes, one record per handled file, and are
// complete documents after every record.
#pragma once

#include <optional>
#include <string>

#include "base/format.h"
#include "base/time.h"
#include "restore/entry.h"
#include "restore/folder.h"
#include "restore/live_file.h"

namespace restore {

inline constexpr char kXmlReportName[] = "Velmarine Recovery report.xml";
inline constexpr char kCsvReportName[] = "Velmarine Recovery report.csv";

// What the reports say about the job as a whole.
struct ReportHead {
  base::Time started;
  std::string version;  // of this program
  std::string source;   // the scanned drive's device or image file
  std::string target;
};

// The DFXML document's opening up to the first fileobject, its closing, and
// one fileobject.
std::string DfxmlHead(const ReportHead& h);
inline constexpr char kDfxmlTail[] = "</dfxml>\n";
std::string DfxmlFile(const Entry& e);

// The CSV header line and one record (RFC 4180: CR LF, quotes doubled).
std::string CsvHead();
std::string CsvRecord(const Entry& e);

class Reports {
 public:
  // Creates both files in the target (replacing those of an earlier run);
  // one that cannot be made is left out and logged.
  Reports(const Folder& target, const ReportHead& head, base::LogFn log);
  void Add(const Entry& e);
  // Full paths; empty for a report that could not be written.
  std::string XmlPath() const { return xml_ ? xml_->path() : ""; }
  std::string CsvPath() const { return csv_ ? csv_->path() : ""; }

 private:
  std::optional<LiveFile> xml_, csv_;
  base::LogFn log_;
};

}  // namespace restore
