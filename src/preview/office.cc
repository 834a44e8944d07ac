// Office documents and e-books (ZIP containers): the text of their first
// page or slides, and a check of every part's checksum.
#include <algorithm>

#include "preview/handlers.h"
#include "preview/zip_reader.h"

namespace preview {

namespace {

constexpr size_t kTextPartMax = 8388608;     // bytes of one text part read for text
constexpr int64_t kCheckedEntryMax = 67108864;  // entries above this are not checked
// Bytes inflated by the whole check. Entries may share one compressed
// stream, so a small file can claim thousands of 64 MiB entries: past this
// budget the remaining entries are left unchecked.
constexpr int64_t kCheckBudget = 1073741824;

std::vector<std::string> textParts(const std::string& ext) {
  if (ext == "docx") return {"word/document.xml"};
  if (ext == "xlsx") return {"xl/sharedStrings.xml"};
  if (ext == "pptx") return {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml"};
  if (ext == "odt" || ext == "ods" || ext == "odp") return {"content.xml"};
  return {};
}

std::string trimSpace(const std::string& s) {
  const char* ws = " \t\n\v\f\r";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

Preview office(vol::ReaderAt& r, int64_t size, const std::string& ext) {
  base::Result<ZipReader> z = ZipReader::Open(r, size);
  if (!z)
    return info("damaged",
                "The document is damaged: its end (the table of its parts) is missing or was "
                "overwritten.");
  int64_t count = z->Count();
  bool broken = false;

  std::string gathered;
  for (const std::string& part : textParts(ext)) {
    for (int64_t i = 0; i < count; i++) {
      if (z->Name(i) != part) continue;
      std::string xml;
      base::Error err = z->Read(i, kTextPartMax, &xml, true);
      XmlText t = xmlText(xml, int64_t(FirstPage) - int64_t(gathered.size()));
      if (err && xml.empty()) broken = true;  // the entry could not be opened
      if ((t.err || err) && gathered.size() + t.text.size() < FirstPage) broken = true;
      gathered += t.text;
    }
  }

  int64_t checked = 0;
  for (int64_t i = 0; i < count && !broken; i++) {
    int64_t n = z->Size(i);
    if (n > kCheckedEntryMax) continue;
    checked += std::max<int64_t>(n, 0);
    if (checked > kCheckBudget) break;
    if (z->Read(i, 0, nullptr)) broken = true;
  }

  Preview p;
  p.Type = "text";
  p.Text = trimSpace(gathered);
  p.Status = "ok";
  p.Message = "The document looks whole. Shown: the text of its first page.";
  if (ext == "xlsx") p.Message = "The workbook looks whole. Shown: text from its cells.";
  if (ext == "pptx") p.Message = "The presentation looks whole. Shown: the text of its first slides.";
  if (p.Text.empty()) {
    p.Type = "info";
    p.Message = "The document looks whole (it has no text to show).";
  }
  if (broken) {
    p.Status = "damaged";
    p.Message = "Parts of this document are damaged: it may not open, or open with missing content.";
  }
  return p;
}

}  // namespace preview
