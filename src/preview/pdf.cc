// PDF files: page count and title from the first 40 MiB, and the end
// marker in the last 2 KiB. The patterns run with RE2 (linear time) over
// bytes, since a PDF mixes text with binary streams.
#include <re2/re2.h>

#include <algorithm>

#include "preview/handlers.h"

namespace preview {

namespace {

constexpr size_t kHead = 41943040;  // 40 MiB
constexpr size_t kTail = 2048;
constexpr size_t kTitleMaxChars = 200;

RE2::Options bytesOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

const RE2& reCount() {
  static const RE2 re(R"(/Type\s*/Pages\b[^>]*?/Count\s+(\d+)|/Count\s+(\d+)[^>]*?/Type\s*/Pages\b)",
                      bytesOptions());
  return re;
}
const RE2& rePage() {
  static const RE2 re(R"(/Type\s*/Page\b)", bytesOptions());
  return re;
}
// The title's limit counts characters; the pattern runs over bytes, so it
// allows up to four bytes per character and the count is checked after.
const RE2& reTitle() {
  static const RE2 re(R"(/Title\s*\(([^)]{1,800})\))", bytesOptions());
  return re;
}

// Characters of a UTF-8 text, each invalid byte counting as one.
size_t chars(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i++)
    if ((uint8_t(s[i]) & 0xC0) != 0x80) n++;
  return n;
}

int64_t pageCount(std::string_view head) {
  int64_t best = 0;
  re2::StringPiece in(head.data(), head.size());
  std::string a, b;
  while (RE2::FindAndConsume(&in, reCount(), &a, &b)) {
    const std::string& digits = a.empty() ? b : a;
    int64_t v = 0;
    for (char c : digits) {
      v = v * 10 + (c - '0');
      if (v > 1000000000000) break;
    }
    best = std::max(best, v);
  }
  if (best > 0) return best;
  int64_t pages = 0;
  in = re2::StringPiece(head.data(), head.size());
  while (RE2::FindAndConsume(&in, rePage())) pages++;
  return pages;
}

std::string title(std::string_view head) {
  re2::StringPiece in(head.data(), head.size());
  re2::StringPiece group;
  while (RE2::PartialMatch(in, reTitle(), &group)) {
    std::string_view g(group.data(), group.size());
    if (chars(g) <= kTitleMaxChars) return validUtf8(g) ? std::string(g) : "";
    // Too long to be a title: look for the next one after this one's start.
    in.remove_prefix(size_t(group.data() - in.data()));
  }
  return "";
}

}  // namespace

Preview pdf(vol::ReaderAt& r, int64_t size) {
  size_t tailLen = size_t(std::clamp<int64_t>(size, 0, int64_t(kTail)));
  std::vector<uint8_t> tail = readSome(r, std::max<int64_t>(size - int64_t(tailLen), 0), tailLen);
  std::string_view tailText(reinterpret_cast<const char*>(tail.data()), tail.size());
  bool hasEnd = tailText.find("%%EOF") != std::string_view::npos;

  std::vector<uint8_t> head = readSome(r, 0, size_t(std::clamp<int64_t>(size, 0, int64_t(kHead))));
  std::string_view headText(reinterpret_cast<const char*>(head.data()), head.size());

  Preview p = info("ok", "The PDF looks whole (its start and end are in place).");
  int64_t pages = pageCount(headText);
  if (pages > 0) p.Facts.push_back({"Pages", std::to_string(pages)});
  std::string t = title(headText);
  if (!t.empty()) p.Facts.push_back({"Title", t});
  if (!hasEnd) {
    p.Status = "damaged";
    p.Message = "The end of this PDF is missing or was overwritten: it may not open.";
  }
  return p;
}

}  // namespace preview
