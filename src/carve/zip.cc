// ZIP family: the archive ends with its end-of-central-directory record
// ("PK" 05 06; 12 directory size, 16 directory offset, 20 comment length),
// which sits right after the central directory it points to. The first
// entry's name or the directory's names tell Office, OpenDocument, EPUB and
// Android packages apart.
#include "carve/find.h"
#include "carve/validators.h"

namespace carve {

namespace {

constexpr int64_t kStep = 262144;
constexpr int64_t kRecord = 22;

std::string_view kindOfFirstEntry(reader& rd, int64_t off) {
  Bytes h = rd.at(off, 286);
  if (h.size() < 30) return "zip";
  const size_t nameLen = base::U16le(h, 26), extraLen = base::U16le(h, 28);
  if (!base::InBounds(h, 30, nameLen)) return "zip";
  const std::string_view name(reinterpret_cast<const char*>(h.data()) + 30, nameLen);
  if (name == "mimetype") {
    Bytes c = rd.at(off + 30 + int64_t(nameLen) + int64_t(extraLen), 60);
    if (base::HasAt(c, 0, "application/vnd.oasis.opendocument.text")) return "odt";
    if (base::HasAt(c, 0, "application/vnd.oasis.opendocument.spreadsheet")) return "ods";
    if (base::HasAt(c, 0, "application/vnd.oasis.opendocument.presentation")) return "odp";
    if (base::HasAt(c, 0, "application/epub+zip")) return "epub";
    return "zip";
  }
  if (name.starts_with("word/")) return "docx";
  if (name.starts_with("xl/")) return "xlsx";
  if (name.starts_with("ppt/")) return "pptx";
  return "zip";
}

}  // namespace

std::string_view officeFromCD(reader& rd, int64_t cd, int64_t length) {
  Bytes b = rd.at(cd, std::min<int64_t>(length, 65536));
  if (Contains(b, "word/document.xml")) return "docx";
  if (Contains(b, "xl/workbook.xml")) return "xlsx";
  if (Contains(b, "ppt/presentation.xml")) return "pptx";
  if (Contains(b, "AndroidManifest.xml")) return "apk";
  return "zip";
}

Sized zip(reader& rd, int64_t off) {
  std::string_view ext = kindOfFirstEntry(rd, off);
  for (int64_t pos = off + 30; pos - off < maxZIP; pos += kStep) {
    Bytes b = rd.at(pos, kStep + kRecord);
    if (b.size() < size_t(kRecord)) return {};
    for (size_t k = Find(b, "PK\x05\x06"); k != npos; k = Find(b, "PK\x05\x06", k + 1)) {
      if (k + kRecord > b.size()) break;
      const int64_t cdSize = base::U32le(b, k + 12);
      const uint32_t cdOffset = base::U32le(b, k + 16);
      if (pos + int64_t(k) - off == int64_t(cdOffset) + cdSize) {
        if (ext == "zip") ext = officeFromCD(rd, off + cdOffset, cdSize);
        return {pos + int64_t(k) + kRecord + base::U16le(b, k + 20) - off, ext};
      }
      if (cdOffset == 0xFFFFFFFF) return {};  // ZIP64: not followed
    }
  }
  return {};
}

}  // namespace carve
