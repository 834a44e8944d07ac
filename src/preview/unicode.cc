// UTF-8 checks shared by the text, document and tag previews.
#include <cstdint>

#include "base/utf8.h"
#include "preview/handlers.h"

namespace preview {

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = base::Utf8SeqLen(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view utf8Prefix(std::string_view s, size_t n) {
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    size_t l = base::Utf8SeqLen(s, i);
    if (l == 0 || i + l > n) break;
    i += l;
    end = i;
  }
  return s.substr(0, end);
}

std::string fixUtf8(std::string_view s, bool dropInvalid) {
  std::string out;
  out.reserve(s.size());
  bool inBad = false;
  for (size_t i = 0; i < s.size();) {
    size_t n = base::Utf8SeqLen(s, i);
    if (n == 0) {
      // A run of invalid bytes becomes one replacement character.
      if (!dropInvalid && !inBad) out += "\xEF\xBF\xBD";
      inBad = true;
      i++;
      continue;
    }
    inBad = false;
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace preview
