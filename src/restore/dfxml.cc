// The DFXML report. Element names and their order follow the DFXML schema
// (version 1.1.0): dfxml > metadata, creator, source, fileobject*; in a
// fileobject filename, id, name_type, filesize, alloc/unalloc, the times,
// byte_runs and hashdigest. What DFXML has no element for (the source of a
// find, its chance, how its copy came out) goes into elements of this
// program's own namespace at the end of the fileobject, where DFXML readers
// keep foreign elements as extensions.
#include "base/format.h"
#include "base/utf8.h"
#include "restore/reports.h"

namespace restore {

namespace {

// The three namespaces the root element declares: DFXML's default one, Dublin Core for dc:type,
// and this program's own for the extension elements and the escaped attribute.
constexpr char kDfxmlNS[] = "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML";
constexpr char kDcNS[] = "http://purl.org/dc/elements/1.1/";
constexpr char kOwnNS[] = "urn:x-velmarine:file-recovery:report";

// Whether one complete UTF-8 sequence may appear in XML 1.0 text. A single byte must be tab, LF,
// CR or at least 0x20; longer sequences are refused only when they encode U+FFFE or U+FFFF.
bool xmlChar(std::string_view seq) {
  uint8_t c = uint8_t(seq[0]);
  if (seq.size() == 1) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
  // U+FFFE and U+FFFF
  return !(seq.size() == 3 && c == 0xEF && uint8_t(seq[1]) == 0xBF && uint8_t(seq[2]) >= 0xBE);
}

// Character data and attribute values, with the escaped flag as the
// element's attribute.
std::string attrs(const XmlText& t) { return t.escaped ? " velmarine:escaped=\"1\"" : ""; }

// Every element's text goes through XmlEscape, so it is well-formed and carries the escaped
// attribute whenever a byte had to be written as hex.
std::string elem(std::string_view name, std::string_view text) {
  XmlText t = XmlEscape(text);
  return base::Sprintf("    <%s%s>%s</%s>\n", name, attrs(t), t.text, name);
}

// A zero time means unknown, and its element is left out rather than written empty.
void time(std::string& out, std::string_view name, base::Time t) {
  if (!t.IsZero()) out += elem(name, base::Rfc3339(t));
}

// The folders with "/" between them and the name as it is, as DFXML
// writers name files.
std::string slashed(const found::File& f) {
  std::string dir = f.Dir.str();
  for (char& c : dir)
    if (c == '\\') c = '/';
  return dir.empty() ? std::string(f.Name.str()) : dir + "/" + std::string(f.Name.str());
}

}  // namespace

XmlText XmlEscape(std::string_view s) {
  // The first pass only decides whether anything needs hex escaping, stopping at the first such
  // sequence, because that decision changes how backslashes are written in the second pass.
  bool escape = false;
  for (size_t i = 0; i < s.size() && !escape;) {
    size_t n = base::Utf8SeqLen(s, i);
    escape = n == 0 || !xmlChar(s.substr(i, n));
    i += n ? n : 1;
  }
  XmlText out{"", escape};
  out.text.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = base::Utf8SeqLen(s, i);
    if (n == 0 || !xmlChar(s.substr(i, n))) {
      // Each byte of a refused sequence, or the single invalid byte, becomes \xHH in upper-case
      // hex, so byte 0x01 reads as \x01.
      for (size_t k = 0; k < (n ? n : 1); k++) {
        out.text += "\\x";
        out.text += "0123456789ABCDEF"[uint8_t(s[i + k]) >> 4];
        out.text += "0123456789ABCDEF"[uint8_t(s[i + k]) & 15];
      }
      i += n ? n : 1;
      continue;
    }
    // Tab, LF and CR become character references so they survive in attribute values, where XML
    // turns raw ones into spaces. 0x7F passes xmlChar but is also written as a reference.
    switch (s[i]) {
      case '&': out.text += "&amp;"; break;
      case '<': out.text += "&lt;"; break;
      case '>': out.text += "&gt;"; break;
      case '"': out.text += "&quot;"; break;
      case '\t': out.text += "&#9;"; break;
      case '\n': out.text += "&#10;"; break;
      case '\r': out.text += "&#13;"; break;
      case 0x7F: out.text += "&#127;"; break;
      // A backslash is doubled only in escaped text, so XmlUnescape can tell a literal backslash
      // from the start of \xHH. In text without the flag it stays single, and that text needs no
      // unescaping.
      case '\\': out.text += escape ? "\\\\" : "\\"; break;
      default: out.text.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string XmlUnescape(std::string_view s) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      i++;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
      out += char(hex(s[i + 2]) * 16 + hex(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string DfxmlHead(const ReportHead& h) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += base::Sprintf("<dfxml xmlns=\"%s\" xmlns:dc=\"%s\" xmlns:velmarine=\"%s\" version=\"1.1.0\">\n",
                       kDfxmlNS, kDcNS, kOwnNS);
  out += "  <metadata>\n    <dc:type>Recovery report</dc:type>\n  </metadata>\n";
  out += "  <creator version=\"1.0\">\n";
  out += "    <program>Velmarine File Recovery</program>\n";
  out += elem("version", h.version);
  out += "    <execution_environment>\n";
  // The two extra spaces indent start_time one level deeper, inside execution_environment.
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
  // A live file is marked alloc and anything else unalloc, never both.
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
        // A file read from the host has no place on the image and gets no byte_run element, so its
        // byte_runs element is left empty.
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
  // The status is written by hand so it can carry the zeroed count as an attribute; its text is
  // escaped, but no escaped attribute is added.
  out += base::Sprintf("    <velmarine:status zeroed=\"%d\">%s</velmarine:status>\n", e.zeroed, XmlEscape(e.status).text);
  if (!e.remark.empty()) out += elem("velmarine:remark", e.remark);
  if (!e.saved.empty()) out += elem("velmarine:saved_as", e.saved);
  out += "  </fileobject>\n";
  return out;
}

}  // namespace restore
