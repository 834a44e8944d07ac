// The DFXML report. Element names and their order follow the DFXML schema
// (version 1.1.0): dfxml > metadata, creator, source, fileobject*; in a
// fileobject filename, id, name_type, filesize, alloc/unalloc, the times,
// byte_runs and hashdigest. What DFXML has no element for (the source of a
// find, its chance, how its copy came out) goes into elements of this
// program's own namespace at the end of the fileobject, where DFXML readers
// keep foreign elements as extensions.
#include "base/format.h"
#include "restore/reports.h"

namespace restore {

namespace {

constexpr char kDfxmlNS[] = "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML";
constexpr char kDcNS[] = "http://purl.org/dc/elements/1.1/";
constexpr char kOwnNS[] = "urn:x-velmarine:file-recovery:report";

// Character data and attribute values.
std::string esc(std::string_view s) {
  std::string clean = CleanText(s);
  std::string out;
  out.reserve(clean.size());
  for (char c : clean) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string elem(std::string_view name, std::string_view text) {
  return base::Sprintf("    <%s>%s</%s>\n", name, esc(text), name);
}

void time(std::string& out, std::string_view name, base::Time t) {
  if (!t.IsZero()) out += elem(name, base::Rfc3339(t));
}

// The path relative to the volume root with "/" between parts, as DFXML
// writers name files.
std::string slashed(const found::File& f) {
  std::string p = f.Path();
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace

std::string DfxmlHead(const ReportHead& h) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += base::Sprintf("<dfxml xmlns=\"%s\" xmlns:dc=\"%s\" xmlns:velmarine=\"%s\" version=\"1.1.0\">\n",
                       kDfxmlNS, kDcNS, kOwnNS);
  out += "  <metadata>\n    <dc:type>Recovery report</dc:type>\n  </metadata>\n";
  out += "  <creator version=\"1.0\">\n";
  out += "    <program>Velmarine File Recovery</program>\n";
  out += elem("version", h.version);
  out += "    <execution_environment>\n";
  out += "  " + elem("start_time", base::Rfc3339(h.started));
  out += "    </execution_environment>\n";
  out += "  </creator>\n";
  out += "  <source>\n";
  out += elem("image_filename", h.source);
  out += "  </source>\n";
  return out;
}

std::string DfxmlFile(const Entry& e) {
  const found::File& f = e.file;
  std::string out = "  <fileobject>\n";
  out += elem("filename", slashed(f));
  out += elem("id", std::to_string(f.ID));
  out += elem("name_type", "r");
  out += elem("filesize", std::to_string(f.Size));
  out += f.Live ? elem("alloc", "1") : elem("unalloc", "1");
  time(out, "mtime", f.Modified);
  time(out, "crtime", f.Created);
  time(out, "dtime", f.Deleted);
  std::vector<ByteRun> runs = ByteRuns(f);
  if (!runs.empty()) {
    out += "    <byte_runs>\n";
    for (const ByteRun& r : runs) {
      switch (r.kind) {
        case ByteRun::Device:
          out += base::Sprintf("      <byte_run file_offset=\"%d\" img_offset=\"%d\" len=\"%d\"/>\n", r.fileOff,
                               r.devOff, r.len);
          break;
        case ByteRun::Zeros:
          out += base::Sprintf("      <byte_run file_offset=\"%d\" len=\"%d\" fill=\"0\"/>\n", r.fileOff, r.len);
          break;
        case ByteRun::Resident:
          out += base::Sprintf("      <byte_run file_offset=\"%d\" len=\"%d\" type=\"resident\"/>\n", r.fileOff,
                               r.len);
          break;
        case ByteRun::Host:
          break;
      }
    }
    out += "    </byte_runs>\n";
  }
  if (!e.sha256.empty()) out += "    <hashdigest type=\"sha256\">" + e.sha256 + "</hashdigest>\n";
  out += elem("velmarine:folder", f.Dir);
  out += elem("velmarine:source", found::TextOf(f.Source));
  out += elem("velmarine:chance", found::TextOf(f.Chance));
  if (!f.HostPath.empty()) out += elem("velmarine:host_path", f.HostPath);
  out += base::Sprintf("    <velmarine:status zeroed=\"%d\">%s</velmarine:status>\n", e.zeroed, esc(e.status));
  if (!e.remark.empty()) out += elem("velmarine:remark", e.remark);
  if (!e.saved.empty()) out += elem("velmarine:saved_as", e.saved);
  out += "  </fileobject>\n";
  return out;
}

}  // namespace restore
