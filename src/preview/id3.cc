// ID3v2 tags: the title, artist and album frames.
//
//   tag header (10 bytes): "ID3", version, revision, flags, synchsafe size
//   frame: 4-byte ID, size (32-bit big-endian; synchsafe in version 4),
//   2 flag bytes, data. Text data: encoding byte, then the text.
#include "base/utf16.h"
#include "carve/mp3.h"
#include "preview/handlers.h"

namespace preview {

namespace {

constexpr size_t kTextMax = 120;  // bytes of one shown tag text

const char* labelOf(std::string_view id) {
  if (id == "TIT2") return "Title";
  if (id == "TPE1") return "Artist";
  if (id == "TALB") return "Album";
  return nullptr;
}

}  // namespace

std::string id3Text(base::ByteSpan d) {
  if (d.empty()) return "";
  uint8_t enc = d[0];
  base::ByteSpan b = d.subspan(1);
  std::string s;
  if (enc == 1 || enc == 2) {
    bool big = enc == 2;
    if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
      big = true;
      b = b.subspan(2);
    } else if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
      b = b.subspan(2);
    }
    s = base::Utf16(b, big);
  } else if (enc == 3) {
    s.assign(b.begin(), b.end());
  } else {
    for (uint8_t c : b) base::AppendUtf8(s, c);  // ISO-8859-1
  }
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  if (s.size() > kTextMax) s.resize(kTextMax);
  return fixUtf8(s, true);
}

std::vector<Fact> id3(base::ByteSpan tag, int version) {
  std::vector<Fact> facts;
  for (size_t i = 0; i + 10 <= tag.size();) {
    if (tag[i] == 0) break;  // padding
    std::string_view id(reinterpret_cast<const char*>(tag.data()) + i, 4);
    const int64_t size =
        version < 4 ? int64_t(base::U32be(tag, i + 4)) : carve::Synchsafe(tag.subspan(i + 4));
    if (size < 1 || uint64_t(size) > tag.size() - i - 10) break;
    const char* label = labelOf(id);
    if (label && size > 1) {
      std::string t = id3Text(tag.subspan(i + 10, size_t(size)));
      if (!t.empty()) facts.push_back({label, t});
    }
    i += 10 + size_t(size);
  }
  return facts;
}

}  // namespace preview
