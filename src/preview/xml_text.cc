// The text of an office XML part, read with libxml2's reader in recover
// mode: entities are never substituted (no entity expansion, no external
// loads, no network), and broken markup is tolerated as far as it goes.
#include <libxml/xmlreader.h>

#include <memory>
#include <mutex>

#include "preview/handlers.h"

namespace preview {

namespace {

struct ReaderFree {
  void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
};

void quiet(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

// Element names are compared without their namespace prefix, declared or not.
std::string_view localName(const xmlChar* name) {
  std::string_view n(name ? reinterpret_cast<const char*>(name) : "");
  size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

constexpr std::string_view kOdfText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// Elements whose character data is document text: runs of Word and
// PowerPoint ("t"), shared strings of Excel ("t"), and OpenDocument
// headings, spans and paragraphs (which hold text directly).
bool textElement(std::string_view local, xmlTextReaderPtr r) {
  if (local == "t" || local == "h" || local == "span") return true;
  if (local != "p") return false;
  const xmlChar* ns = xmlTextReaderConstNamespaceUri(r);
  return ns && reinterpret_cast<const char*>(ns) == kOdfText;
}

}  // namespace

XmlText xmlText(std::string_view xml, int64_t limit) {
  XmlText out;
  if (limit < 1) return out;
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });

  int opts = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlTextReader, ReaderFree> r(
      xmlReaderForMemory(xml.data(), int(std::min<size_t>(xml.size(), INT32_MAX)), nullptr,
                         nullptr, opts));
  if (!r) {
    out.err = base::Error("xml: cannot read");
    return out;
  }
  xmlTextReaderSetErrorHandler(r.get(), quiet, nullptr);

  // Depth of open text elements: text nested in a span inside a paragraph
  // stays collected after the span closes.
  int collecting = 0;
  auto end = [&](std::string_view local, bool text) {
    if (text && collecting > 0) collecting--;
    if (local == "p" || local == "si") out.text += '\n';
  };
  while (out.text.size() < size_t(limit)) {
    int rc = xmlTextReaderRead(r.get());
    if (rc == 0) break;
    if (rc < 0) {
      out.err = base::Error("xml: syntax error");
      break;
    }
    int type = xmlTextReaderNodeType(r.get());
    std::string_view local = localName(xmlTextReaderConstName(r.get()));
    switch (type) {
      case XML_READER_TYPE_ELEMENT: {
        bool text = textElement(local, r.get());
        if (text) collecting++;
        if (local == "br") out.text += '\n';
        if (local == "tab") out.text += '\t';
        if (xmlTextReaderIsEmptyElement(r.get())) end(local, text);
        break;
      }
      case XML_READER_TYPE_END_ELEMENT: end(local, textElement(local, r.get())); break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        if (collecting > 0) {
          const xmlChar* v = xmlTextReaderConstValue(r.get());
          if (v) out.text += reinterpret_cast<const char*>(v);
        }
        break;
      default: break;
    }
  }
  if (out.text.size() > size_t(limit)) {
    out.text = std::string(utf8Prefix(out.text, size_t(limit))) + " \u2026";
  }
  return out;
}

}  // namespace preview
