/*
 * Formats JSON values as tab-separated fields and lines, or as one-line JSON. TsvField sends
 * strings through the JSON writer with replacement to repair invalid UTF-8, then replaces each
 * control byte with kReplacement.
 */
#include "cli/tsv.h"

namespace cli {

namespace {

constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string TsvField(const nlohmann::json& v) {
  if (v.is_null()) return "";
  // Non-strings go through dump, so numbers and booleans print as JSON writes them and arrays or
  // objects as compact JSON text.
  if (!v.is_string()) return v.dump();
  // Through the JSON writer's replacement first, so the text is valid UTF-8.
  std::string s = nlohmann::json::parse(nlohmann::json(v.get<std::string>())
                                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
                      .get<std::string>();
  // This check runs after the repair, so only the exact zero time becomes an empty field.
  if (s == kZeroTime) return "";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Bytes of 0x80 and above are kept, so multi-byte UTF-8 passes through unchanged. Only C0
    // controls and DEL are replaced: "a\tb" becomes a, kReplacement, b.
    if (uint8_t(c) < 0x20 || c == 0x7f)
      out += kReplacement;
    else
      out += c;
  }
  return out;
}

std::string TsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) line += '\t';
    line += fields[i];
  }
  return line + "\n";
}

std::string JsonLine(const nlohmann::json& v) {
  // Invalid UTF-8 is replaced instead of throwing, and the compact dump keeps each value on one
  // line.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace cli
