// The deleted files of the kinds volume (the set scan-kinds): names and
// contents that disagree, and the kind each should be listed with.
#pragma once

#include <vector>

namespace scantest {

constexpr const char* kKindsImage = "kinds.img";

struct KindCase {
  const char* name;  // on the volume
  const char* from;  // the file made by the tools
  const char* kind;  // the kind listed
};

inline const std::vector<KindCase>& KindCases() {
  static const std::vector<KindCase> cases = {
      {"file7.hmm", "small.jpg", "photo"},   // unknown extension, read in one go
      {"IMG_0042", "big.jpg", "photo"},      // no extension, validated whole (over 64 KiB)
      {"photo.txt", "p.png", "photo"},       // the extension names another kind
      {"notes.txt", "notes.txt", "document"},
      {"report.docx", "random", "document"}, // no signature: the name stands
      {"data.bin", "random", "other"},
      {"book.pages", "book.zip", "document"}, // ZIP holds many formats: the name stands
      {"book.hmm", "book.zip", "archive"},
  };
  return cases;
}

}  // namespace scantest
