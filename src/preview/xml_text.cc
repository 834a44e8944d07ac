// The text of an office XML part, read with libxml2's SAX parser in recover
// mode. Only the five predefined entities are expanded: every other one,
// declared or not, reads as nothing (no declaration is kept, no DTD is
// loaded, no network is used), so nested entities cost nothing. Unclosed
// tags and undeclared prefixes are tolerated.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <mutex>

#include "preview/handlers.h"

namespace preview {

namespace {

constexpr std::string_view kOdfText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

std::string_view view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

struct Collector {
  xmlParserCtxtPtr ctxt = nullptr;
  size_t limit = 0;
  std::string text;
  // Depth of open text elements: text nested in a span inside a paragraph
  // stays collected after the span closes.
  int collecting = 0;
  bool failed = false;
};

// Undeclared prefixes reach us as a qualified name without a namespace.
std::string_view localName(const xmlChar* name) {
  std::string_view n = view(name);
  size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Elements whose character data is document text: runs of Word and
// PowerPoint ("t"), shared strings of Excel ("t"), and OpenDocument
// headings, spans and paragraphs (which hold their text directly).
bool textElement(std::string_view local, bool odf) {
  return local == "t" || local == "h" || local == "span" || (local == "p" && odf);
}

// Elements after which a line ends: paragraphs, Excel's string items and
// OpenDocument headings.
bool lineElement(std::string_view local, bool odf) {
  return local == "p" || local == "si" || (local == "h" && odf);
}

void stopWhenFull(Collector* c) {
  if (c->text.size() >= c->limit) xmlStopParser(c->ctxt);
}

void onStart(void* ud, const xmlChar* name, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
             int, int, const xmlChar**) {
  auto* c = static_cast<Collector*>(ud);
  std::string_view local = localName(name);
  if (textElement(local, view(uri) == kOdfText)) c->collecting++;
  if (local == "br") c->text += '\n';
  if (local == "tab") c->text += '\t';
  stopWhenFull(c);
}

void onEnd(void* ud, const xmlChar* name, const xmlChar*, const xmlChar* uri) {
  auto* c = static_cast<Collector*>(ud);
  std::string_view local = localName(name);
  bool odf = view(uri) == kOdfText;
  if (textElement(local, odf) && c->collecting > 0) c->collecting--;
  if (lineElement(local, odf)) c->text += '\n';
  stopWhenFull(c);
}

void onChars(void* ud, const xmlChar* s, int n) {
  auto* c = static_cast<Collector*>(ud);
  if (c->collecting > 0 && n > 0) c->text.append(reinterpret_cast<const char*>(s), size_t(n));
  stopWhenFull(c);
}

// Faults of markup that the reader tolerates; any other error ends the
// reading and is reported.
bool tolerated(int code) {
  switch (code) {
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
    case XML_ERR_ENTITY_NOT_FINISHED:
    case XML_NS_ERR_UNDEFINED_NAMESPACE:
    case XML_NS_ERR_QNAME:
    case XML_ERR_TAG_NAME_MISMATCH:
    case XML_ERR_TAG_NOT_FINISHED:
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_USER_STOP:
      return true;
    default:
      return false;
  }
}

void onError(void* ud, xmlErrorPtr err) {
  auto* c = static_cast<Collector*>(ud);
  if (err && err->level >= XML_ERR_ERROR && !tolerated(err->code)) c->failed = true;
}

// Any entity but the predefined ones (which the parser resolves before
// asking) stands for no text. Answering instead of failing keeps the parser
// from dropping the references that follow.
xmlEntityPtr onEntity(void*, const xmlChar*) {
  static xmlEntity empty = [] {
    xmlEntity e{};
    e.type = XML_ENTITY_DECL;
    e.etype = XML_INTERNAL_PREDEFINED_ENTITY;
    e.name = reinterpret_cast<const xmlChar*>("");
    e.content = reinterpret_cast<xmlChar*>(const_cast<char*>(""));
    return e;
  }();
  return &empty;
}

// The parser may make a document of its own for a DTD's declarations;
// freeing the context leaves that to its caller.
struct CtxtFree {
  void operator()(xmlParserCtxtPtr c) const {
    if (c->myDoc) xmlFreeDoc(c->myDoc);
    c->myDoc = nullptr;
    xmlFreeParserCtxt(c);
  }
};

}  // namespace

XmlText xmlText(std::string_view xml, int64_t limit) {
  XmlText out;
  if (limit < 1) return out;
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });

  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = onStart;
  sax.endElementNs = onEnd;
  sax.characters = onChars;
  sax.cdataBlock = onChars;
  sax.ignorableWhitespace = onChars;
  sax.serror = onError;
  sax.getEntity = onEntity;

  Collector c;
  c.limit = size_t(limit);
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlCreatePushParserCtxt(&sax, &c, nullptr, 0, nullptr));
  if (!ctxt) {
    out.err = base::Error("xml: no parser");
    return out;
  }
  c.ctxt = ctxt.get();
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                    XML_PARSE_NOWARNING);
  // Fed in pieces so that a full text stops the work early.
  constexpr size_t kPiece = 64 * 1024;
  for (size_t off = 0; off < xml.size() && c.text.size() < c.limit && !c.failed; off += kPiece) {
    size_t n = std::min(kPiece, xml.size() - off);
    xmlParseChunk(ctxt.get(), xml.data() + off, int(n), 0);
  }
  if (c.text.size() < c.limit && !c.failed) xmlParseChunk(ctxt.get(), nullptr, 0, 1);

  out.text = std::move(c.text);
  if (c.failed && out.text.size() < c.limit) out.err = base::Error("xml: syntax error");
  if (out.text.size() > c.limit) out.text = std::string(utf8Prefix(out.text, c.limit)) + " \u2026";
  return out;
}

}  // namespace preview
