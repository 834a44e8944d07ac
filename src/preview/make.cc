// The dispatcher: sniffs the start of a file and picks the preview that
// suits its extension, or reports that the start belongs to another file.
#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "preview/handlers.h"

namespace preview {

// Found by nlohmann::json through argument lookup; type, status and message are always written,
// text and facts only when non-empty, and each fact becomes a two-element [name, value] array.
void to_json(nlohmann::json& j, const Preview& p) {
  j = nlohmann::json::object();
  j["type"] = p.Type;
  if (!p.Text.empty()) j["text"] = p.Text;
  j["status"] = p.Status;
  j["message"] = p.Message;
  if (!p.Facts.empty()) {
    nlohmann::json facts = nlohmann::json::array();
    for (const Fact& f : p.Facts) facts.push_back({f.first, f.second});
    j["facts"] = std::move(facts);
  }
}

// Only rr.n counts: whatever error ReadAt reports, the buffer keeps just the bytes obtained,
// possibly none.
std::vector<uint8_t> readSome(vol::ReaderAt& r, int64_t off, size_t n) {
  std::vector<uint8_t> buf(n);
  base::ReadResult rr = r.ReadAt(buf, off);
  buf.resize(std::min(rr.n, n));
  return buf;
}

Preview info(std::string status, std::string message, std::vector<Fact> facts) {
  Preview p;
  p.Type = "info";
  p.Status = std::move(status);
  p.Message = std::move(message);
  p.Facts = std::move(facts);
  return p;
}

namespace {

// Each byte goes through uint8_t so that bytes above 0x7F do not reach toupper as negative values.
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// An exact, case-sensitive match against each listed extension.
bool isAny(const std::string& ext, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char* e) { return ext == e; });
}

Preview okInfo(const std::string& ext, std::string message) {
  return info("ok", std::move(message), {{"Format", upper(ext)}});
}

}  // namespace

// Fewer than 12 bytes gives no answer, since the WEBP test reads up to offset 12; RIFF/WEBP is
// tested before plain RIFF, so a WebP is reported as an image and not as riff.
std::string sniff(base::ByteSpan b) {
  using base::HasAt;
  if (b.size() < 12) return "";
  if ((b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) || HasAt(b, 1, "PNG") || HasAt(b, 0, "GIF") ||
      HasAt(b, 0, "BM") || (HasAt(b, 0, "RIFF") && HasAt(b, 8, "WEBP")))
    return "image";
  if (HasAt(b, 0, "PK\x03\x04")) return "zip";
  if (HasAt(b, 0, "%PDF-")) return "pdf";
  if (HasAt(b, 4, "ftyp")) return "iso";
  if (HasAt(b, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return "ole";
  if (HasAt(b, 0, "RIFF")) return "riff";
  if (HasAt(b, 0, "Rar!")) return "RAR archive";
  if (HasAt(b, 0, "7z\xBC")) return "7-Zip archive";
  if (HasAt(b, 0, "\x1A\x45\xDF\xA3")) return "Matroska video";
  if (HasAt(b, 0, "MZ")) return "program";
  return "";
}

// For ext "pdf" and sniffed "zip", the message ends "…like a .PDF file: it was probably
// overwritten by another file. Its space now holds a zip file."
Preview mismatch(const std::string& ext, const std::string& sniffed) {
  std::string msg = "The start of this file does not look like a ." + upper(ext) +
                    " file: it was probably overwritten by another file.";
  if (!sniffed.empty()) msg += " Its space now holds a " + sniffed + " file.";
  return info("damaged", msg);
}

namespace {

Preview dispatch(vol::ReaderAt& r, int64_t size, const std::string& ext) {
  // A negative size reads nothing, and at most SniffBytes are read.
  std::vector<uint8_t> first =
      readSome(r, 0, size_t(std::clamp<int64_t>(size, 0, int64_t(SniffBytes))));
  if (first.empty()) return info("damaged", "The file's data could not be read.");
  if (std::all_of(first.begin(), first.end(), [](uint8_t b) { return b == 0; }))
    return info("erased",
                "The file's space holds only zeros: its data was erased (on SSDs this happens "
                "soon after deleting) and cannot be recovered.");

  std::string sniffed = sniff(first);
  // build runs only when ok holds, so no handler is reached for a file whose start sniffs as some
  // other kind.
  auto require = [&](bool ok, auto&& build) -> Preview {
    return ok ? build() : mismatch(ext, sniffed);
  };

  if (isAny(ext, {"jpg", "jpe", "jpeg", "png", "gif", "bmp", "webp"}))
    return require(sniffed.empty() || sniffed == "image", [&] { return photo(r, size, ext); });
  // These kinds, and the PSD, HEIF, SQLite, MP3 and WAV cases below, get no sniff check here: each
  // handler reads the file itself.
  if (isAny(ext, {"tif", "tiff", "nef", "arw", "orf", "rw2", "raf", "dng", "cr2", "pef"}))
    return rawPhoto(r, size, ext);
  if (isAny(ext, {"psd", "psb"})) return psdPhoto(r, size);
  if (isAny(ext, {"heic", "heif", "avif"})) return heifPhoto(r, size);
  if (ext == "cr3")
    return okInfo(ext, "This photo format cannot be shown here, but its start looks right.");
  if (ext == "sqlite") return sqliteTables(r, size);
  if (isAny(ext, {"doc", "xls", "ppt", "msg", "vsd", "pub"}))
    return require(sniffed == "ole", [&] {
      return okInfo(ext, "Office 97\u20132003 file: its structure looks right.");
    });
  if (ext == "msi")
    return require(sniffed == "ole", [&] {
      return okInfo(ext, "Windows Installer package: its structure looks right.");
    });
  if (isAny(ext, {"docx", "xlsx", "pptx", "odt", "ods", "odp", "epub"}))
    return require(sniffed == "zip", [&] { return office(r, size, ext); });
  if (isAny(ext, {"zip", "jar", "apk"}))
    return require(sniffed == "zip", [&] { return archive(r, size); });
  if (ext == "pdf") return require(sniffed == "pdf", [&] { return pdf(r, size); });
  if (isAny(ext, {"mp4", "m4v", "m4a", "mov", "3gp", "3g2"}))
    return require(sniffed == "iso", [&] {
      Preview p = video(r, size);
      if (ext == "m4a" && p.Status == "ok") p.Message = "The sound file looks whole.";
      return p;
    });
  if (isAny(ext, {"mkv", "webm"}))
    return require(base::HasAt(first, 0, "\x1A\x45\xDF\xA3"),
                   [&] { return okInfo(ext, "The start of the video looks right."); });
  if (ext == "mp3") return mp3(r, size, first);
  if (ext == "wav") return wav(r, size, first);
  if (ext == "exe") return require(sniffed == "program", [&] { return program(r, size); });

  // Unknown extensions fall back in order: text first, then any recognized signature, then the hex
  // view.
  if (isText(first)) return text(first);
  if (!sniffed.empty())
    return info("ok", "The start of the file looks right.", {{"Type", sniffed}});
  return hexView(first);
}

// Texts taken from the file (names, tags, titles) reach the page as JSON,
// which must be valid UTF-8.
void keepUtf8(std::string& s) {
  // Only an invalid string is rewritten, with bad sequences replaced by U+FFFD rather than
  // dropped.
  if (!validUtf8(s)) s = fixUtf8(s, false);
}

}  // namespace

// Fact names are left as they are; only the text, the message and each fact's value are made valid
// UTF-8.
Preview Make(vol::ReaderAt& r, int64_t size, const std::string& ext) {
  Preview p = dispatch(r, size, ext);
  keepUtf8(p.Text);
  keepUtf8(p.Message);
  for (Fact& f : p.Facts) keepUtf8(f.second);
  return p;
}

}  // namespace preview
