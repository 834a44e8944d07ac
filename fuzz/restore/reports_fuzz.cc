// Names, folders and remarks from a scanned drive through the DFXML and CSV
// reports: the DFXML document must stay well-formed XML and give every text
// back exactly (after undoing its escapes), and the CSV record must read
// back as the same fields.
#include <libxml/parser.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "restore/reports.h"

namespace {

// Splits at NUL bytes into at most n parts.
std::vector<std::string> parts(const uint8_t* data, size_t size, size_t n) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0 && out.size() < n)
      out.emplace_back();
    else
      out.back() += char(data[i]);
  }
  out.resize(n);
  return out;
}

// An RFC 4180 record without its CR LF.
std::vector<std::string> readCsv(const std::string& rec) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < rec.size(); i++) {
    char c = rec[i];
    if (quoted) {
      if (c == '"' && i + 1 < rec.size() && rec[i + 1] == '"') {
        fields.back() += '"';
        i++;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (quoted) std::abort();
  return fields;
}

// The text of the first element named name (in document order) as the
// report means it: unescaped when it is marked escaped.
bool textOf(xmlNode* n, const char* name, std::string& out) {
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(n->name)) == name) {
      xmlChar* t = xmlNodeGetContent(n);
      out = t ? reinterpret_cast<const char*>(t) : "";
      xmlFree(t);
      xmlChar* esc = xmlGetNsProp(n, BAD_CAST "escaped", BAD_CAST "urn:x-velmarine:file-recovery:report");
      if (esc) out = restore::XmlUnescape(out);
      xmlFree(esc);
      return true;
    }
    if (textOf(n->children, name, out)) return true;
  }
  return false;
}

void expectText(xmlDocPtr x, const char* name, const std::string& want) {
  std::string got;
  if (!textOf(xmlDocGetRootElement(x), name, got) || got != want) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> p = parts(data, size, 4);
  found::File f;
  f.Name = p[0];
  f.Dir = p[1];
  f.Source = found::SourceNamed(p[3]).value_or(found::Source::Deep);
  f.Size = int64_t(size);
  f.Extents = {{int64_t(size) * 3, int64_t(size) / 2}, {-1, 7}};
  restore::Entry e{f, "damaged", p[0], p[2], 7, ""};

  std::string doc = restore::DfxmlHead({base::Time::FromUnix(1700000000), "1.0.3", p[2], p[1]}) +
                    restore::DfxmlFile(e) + restore::kDfxmlTail;
  xmlDocPtr x = xmlReadMemory(doc.data(), int(doc.size()), "report.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!x) std::abort();
  std::string path = p[1];
  for (char& c : path)
    if (c == '\\') c = '/';
  expectText(x, "filename", path.empty() ? p[0] : path + "/" + p[0]);
  expectText(x, "image_filename", p[2]);
  if (!p[0].empty()) expectText(x, "saved_as", p[0]);
  if (!p[2].empty()) expectText(x, "remark", p[2]);
  xmlFreeDoc(x);

  std::string rec = restore::CsvRecord(e);
  if (rec.size() < 2 || rec.substr(rec.size() - 2) != "\r\n") std::abort();
  std::vector<std::string> fields = readCsv(rec.substr(0, rec.size() - 2));
  if (fields.size() != 14 || fields[0] != restore::Utf8Text(p[0]) || fields[1] != restore::Utf8Text(p[1]) ||
      fields[10] != restore::Utf8Text(p[2]))
    std::abort();
  return 0;
}
