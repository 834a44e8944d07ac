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

// Text in the DFXML report. Markup characters, tab, line feed, carriage
// return and DEL are character references, so an XML reader gives them back
// exactly. What XML 1.0 cannot hold at all (the other control characters,
// U+FFFE, U+FFFF and bytes that are not UTF-8) is written as "\xHH" for
// each of its bytes, a backslash then as "\\", and the element carries the
// attribute velmarine:escaped="1"; without that attribute the text is
// exactly what the XML reader gives. XmlUnescape turns an escaped text back.
struct XmlText {
  std::string text;
  bool escaped = false;
};
XmlText XmlEscape(std::string_view s);
std::string XmlUnescape(std::string_view s);

// The DFXML document's opening up to the first fileobject, its closing, and
// one fileobject. The filename is the file's folders and name joined by
// "/"; a backslash inside a name stays (velmarine:folder and the CSV keep
// the folders joined by "\", as the file list shows them).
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
