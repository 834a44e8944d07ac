// Plain text and the hex view: the fallbacks for files outside the table.
#include <fmt/format.h>

#include <algorithm>

#include "base/utf16.h"
#include "preview/handlers.h"

namespace preview {

namespace {

// Only this many leading bytes decide whether a file counts as text; anything after them never
// changes the verdict.
constexpr size_t kTextLook = 4096;  // bytes judged by isText
// text() keeps at most this many lines and then adds a line holding only an ellipsis.
constexpr size_t kMaxLines = 40;
// hexView shows at most this many bytes: 16 rows of 16.
constexpr size_t kHexBytes = 256;

// Tab, line feed, vertical tab, form feed and carriage return (9 to 13), escape (27), 127 and
// every byte above 127 are not counted as control bytes.
bool isControl(uint8_t b) { return b <= 8 || (b >= 14 && b <= 26) || (b >= 28 && b <= 31); }

}  // namespace

// A UTF-16 byte order mark in either byte order makes the span text at once, before any counting.
bool isText(base::ByteSpan first) {
  if (first.size() >= 2 && ((first[0] == 0xFF && first[1] == 0xFE) || (first[0] == 0xFE && first[1] == 0xFF)))
    return true;
  base::ByteSpan look = first.first(std::min(first.size(), kTextLook));
  if (look.empty()) return false;
  size_t control = size_t(std::count_if(look.begin(), look.end(), isControl));
  // One control byte per hundred rejects the span: of 4096 bytes, 41 control bytes give 4100 >=
  // 4096 and fail, while 40 give 4000 and pass.
  if (control * 100 >= look.size()) return false;
  std::string_view s(reinterpret_cast<const char*>(look.data()), look.size());
  // With no control bytes the span is text even if it is not valid UTF-8; with a few, it must also
  // be valid UTF-8.
  return control == 0 || validUtf8(s);
}

Preview text(base::ByteSpan first) {
  std::string s;
  // Only FF FE (the little-endian byte order mark) takes the UTF-16 path, and the two mark bytes
  // are skipped. FE FF and everything else goes through the UTF-8 branch.
  if (first.size() >= 2 && first[0] == 0xFF && first[1] == 0xFE) {
    s = base::Utf16(first.subspan(2), false);
  } else {
    base::ByteSpan b = first;
    // A UTF-8 byte order mark is dropped. fixUtf8 then turns each run of invalid bytes into one
    // replacement character.
    if (base::HasAt(b, 0, "\xEF\xBB\xBF")) b = b.subspan(3);
    s = fixUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), false);
  }

  std::string out;
  size_t lines = 0;
  // The <= lets a text ending in a newline yield a last empty line: "a\n" becomes "a", then "".
  for (size_t i = 0; i <= s.size();) {
    size_t nl = s.find('\n', i);
    std::string_view line = std::string_view(s).substr(i, nl == std::string::npos ? std::string::npos : nl - i);
    // A carriage return is removed only before a newline, so CRLF lines lose it but a final lone
    // CR stays.
    if (!line.empty() && line.back() == '\r' && nl != std::string::npos) line.remove_suffix(1);
    // The check runs before a line is appended, so the ellipsis appears only when a 41st line
    // exists.
    if (lines == kMaxLines) {
      out += "\n\u2026";
      break;
    }
    if (lines > 0) out += '\n';
    out += line;
    lines++;
    if (nl == std::string::npos) break;
    i = nl + 1;
  }
  // The cut falls on a UTF-8 boundary at or below FirstPage, then " …" (4 bytes) is appended.
  if (out.size() > FirstPage) out = std::string(utf8Prefix(out, FirstPage)) + " \u2026";

  Preview p;
  p.Type = "text";
  p.Text = std::move(out);
  p.Status = "ok";
  p.Message = "Shown: the beginning of the text.";
  return p;
}

// Each row holds a 4-digit hex offset, two spaces, 16 hex pairs each followed by a space, one more
// space, then bytes 32 to 126 as characters with a dot for any other byte.
Preview hexView(base::ByteSpan first) {
  base::ByteSpan b = first.first(std::min(first.size(), kHexBytes));
  std::string out;
  for (size_t row = 0; row < b.size(); row += 16) {
    size_t n = std::min<size_t>(16, b.size() - row);
    out += fmt::format("{:04x}  ", row);
    for (size_t i = 0; i < n; i++) out += fmt::format("{:02x} ", b[row + i]);
    // A short last row gets three spaces per missing byte so its character column lines up; 5
    // bytes leave 33 spaces.
    out.append(3 * (16 - n), ' ');
    out += ' ';
    for (size_t i = 0; i < n; i++) {
      uint8_t c = b[row + i];
      out += (c >= 32 && c <= 126) ? char(c) : '.';
    }
    out += '\n';
  }
  Preview p;
  p.Type = "text";
  p.Text = std::move(out);
  p.Status = "unknown";
  p.Message = "This kind of file cannot be previewed. Shown: its first bytes.";
  return p;
}

}  // namespace preview
