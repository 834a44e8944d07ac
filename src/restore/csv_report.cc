// The CSV report: one record per handled file, RFC 4180 (fields with commas,
// quotes or line ends quoted, quotes doubled, records ending in CR LF), in
// UTF-8 (only bytes that are not UTF-8 become U+FFFD). Byte runs are "OFFSET+LENGTH" on the scanned drive, separated by
// spaces; "zeros+LENGTH" for holes, "resident+LENGTH" for bytes kept in the
// file system's record, "host+LENGTH" for a file read from the computer.
#include "restore/reports.h"

namespace restore {

namespace {

std::string field(std::string_view s) {
  std::string clean = Utf8Text(s);
  if (clean.find_first_of(",\"\r\n") == std::string::npos) return clean;
  std::string out = "\"";
  for (char c : clean) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string timeField(base::Time t) { return t.IsZero() ? "" : base::Rfc3339(t); }

std::string runsField(const found::File& f) {
  std::string out;
  for (const ByteRun& r : ByteRuns(f)) {
    if (!out.empty()) out += ' ';
    switch (r.kind) {
      case ByteRun::Device: out += std::to_string(r.devOff); break;
      case ByteRun::Zeros: out += "zeros"; break;
      case ByteRun::Resident: out += "resident"; break;
      case ByteRun::Host: out += "host"; break;
    }
    out += "+" + std::to_string(r.len);
  }
  return out;
}

}  // namespace

std::string CsvHead() {
  return "name,folder,size,modified,created,deleted,source,chance,status,zeroed,remark,saved_as,sha256,"
         "byte_runs\r\n";
}

std::string CsvRecord(const Entry& e) {
  const found::File& f = e.file;
  std::string fields[] = {field(f.Name),
                          field(f.Dir),
                          std::to_string(f.Size),
                          timeField(f.Modified),
                          timeField(f.Created),
                          timeField(f.Deleted),
                          field(found::TextOf(f.Source)),
                          field(found::TextOf(f.Chance)),
                          field(e.status),
                          std::to_string(e.zeroed),
                          field(e.remark),
                          field(e.saved),
                          e.sha256,
                          runsField(f)};
  std::string out = fields[0];
  for (size_t i = 1; i < std::size(fields); i++) out += ',' + fields[i];
  return out + "\r\n";
}

Reports::Reports(const Folder& target, const ReportHead& head, base::LogFn log) : log_(std::move(log)) {
  base::Result<LiveFile> xml = LiveFile::Create(target, kXmlReportName, DfxmlHead(head), kDfxmlTail);
  if (xml)
    xml_.emplace(std::move(*xml));
  else
    base::Logf(log_, "report: %v", xml.error());
  base::Result<LiveFile> csv = LiveFile::Create(target, kCsvReportName, CsvHead(), "");
  if (csv)
    csv_.emplace(std::move(*csv));
  else
    base::Logf(log_, "report: %v", csv.error());
}

void Reports::Add(const Entry& e) {
  if (xml_)
    if (base::Error err = xml_->Append(DfxmlFile(e))) base::Logf(log_, "report: %v", err);
  if (csv_)
    if (base::Error err = csv_->Append(CsvRecord(e))) base::Logf(log_, "report: %v", err);
}

}  // namespace restore
