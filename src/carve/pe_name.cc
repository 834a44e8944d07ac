// A readable file name and a one-line note for a program, from its version
// resource.
#include <algorithm>
#include <cctype>
#include <string>

#include "carve/pe.h"

namespace carve {

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Strips the spaces and the tab through carriage-return characters from both ends.
std::string trim(std::string s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) b++;
  while (e > b && isSpace(s[e - 1])) e--;
  return s.substr(b, e - b);
}

// Makes a text usable as a file name on Windows.
std::string clean(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    // Control bytes and the characters Windows forbids in names become '_'.
    if (uint8_t(c) < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  s = trim(std::move(s));
  while (!s.empty() && s.back() == '.') s.pop_back();
  // Names of 91 bytes or more are cut to at most 90; the cut steps back over UTF-8 continuation
  // bytes (10xxxxxx), so a multi-byte character at the cut is dropped whole.
  if (s.size() >= 91) {
    size_t cut = 90;
    while (cut > 0 && (uint8_t(s[cut]) & 0xC0) == 0x80) cut--;  // keep whole UTF-8 characters
    s = trim(s.substr(0, cut));
  }
  return s;
}

std::string lower(std::string s) {
  // The uint8_t cast keeps negative chars away from tolower.
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// Every occurrence of from is replaced: "2, 1, 0" becomes "2.1.0".
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t at = 0;
  for (size_t hit = s.find(from); hit != std::string_view::npos; hit = s.find(from, at)) {
    out.append(s.substr(at, hit - at)).append(to);
    at = hit + from.size();
  }
  return out.append(s.substr(at));
}

}  // namespace

// Tries the product name first, unless it mentions "Operating System", then the original file
// name, then the description.
std::string Name(const Program& p) {
  const std::string ext = p.DLL ? ".dll" : ".exe";
  std::string product = clean(p.Product);
  if (!product.empty() && product.find("Operating System") == std::string::npos) {
    std::string version = clean(replaceAll(p.Version, ", ", "."));
    if (!version.empty() && version.size() < 25 && product.find(version) == std::string::npos)
      product += " " + version;
    std::string low = lower(product);
    if (!p.Installer.empty() && low.find("setup") == std::string::npos &&
        low.find("install") == std::string::npos)
      product += " setup";
    return product + ext;
  }
  if (std::string name = clean(p.Original); !name.empty())
    return name.find('.') != std::string::npos ? name : name + ext;
  if (std::string desc = clean(p.Description); !desc.empty()) return desc + ext;
  return {};
}

std::string Summary(const Program& p) {
  std::string s = "Program";
  std::string facts = p.Description;
  // The description and company are joined with ", ", either one possibly alone.
  if (!p.Company.empty()) facts += (facts.empty() ? "" : ", ") + p.Company;
  if (!facts.empty()) s += ": " + facts;
  // Signed takes precedence over Installer in the note.
  if (p.Signed)
    s += ". Digitally signed: its full length is known.";
  else if (!p.Installer.empty())
    s += ". " + p.Installer + " installer: its full length is known.";
  else
    s += ". Not signed: if it is an installer with extra data, it may come back incomplete.";
  return s;
}

}  // namespace carve
