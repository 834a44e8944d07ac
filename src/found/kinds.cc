#include "found/kinds.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace found {

namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether s begins with the lower-case prefix, ignoring the case of s.
bool startsLower(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (lowerASCII(s[i]) != prefix[i]) return false;
  return true;
}

bool endsLower(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return startsLower(s.substr(s.size() - suffix.size()), suffix);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerASCII(c);
  return out;
}

const std::unordered_map<std::string_view, Kind>& Kinds() {
  static const auto* m = [] {
    auto* m = new std::unordered_map<std::string_view, Kind>();
    const std::pair<Kind, const char*> table[] = {
        {Kind::Photo, "jpg jpeg jpe png gif bmp tif tiff heic heif avif webp raw cr2 cr3 nef arw orf rw2 dng raf pef psd psb svg ico"},
        {Kind::Document, "doc docx xls xlsx xlsm ppt pptx pdf txt rtf odt ods odp csv md pages numbers key epub xml json html htm msg eml vsd vsdx pub one accdb mdb sql sqlite log ini cfg"},
        {Kind::Video, "mp4 m4v mov avi mkv wmv flv webm mpg mpeg 3gp 3g2 mts m2ts ts vob"},
        {Kind::Audio, "mp3 wav wma aac m4a flac ogg opus aiff amr mid midi"},
        {Kind::Archive, "zip rar 7z gz tar bz2 xz iso cab apk jar"},
        {Kind::Program, "exe msi"},
    };
    for (auto [kind, exts] : table) {
      std::string_view s = exts;
      while (!s.empty()) {
        size_t sp = s.find(' ');
        (*m)[s.substr(0, sp)] = kind;
        if (sp == std::string_view::npos) break;
        s.remove_prefix(sp + 1);
      }
    }
    return m;
  }();
  return *m;
}

constexpr std::string_view kSystemDirs[] = {
    "windows", "program files", "program files (x86)", "programdata", "$windows.~bt",
    "$windows.~ws", "$winreagent", "system volume information", "$extend", "recovery",
    "msocache", "$sysreset", "config.msi", "windows.old", "perflogs"};

constexpr std::string_view kSystemParts[] = {
    "\\appdata\\local\\temp", "\\appdata\\local\\microsoft", "\\appdata\\local\\packages",
    "\\appdata\\local\\google\\chrome\\user data", "\\appdata\\local\\mozilla",
    "\\appdata\\roaming\\microsoft\\windows\\recent", "\\appdata\\local\\crashdumps",
    "\\appdata\\local\\nvidia", "\\appdata\\local\\d3dscache", "\\appdata\\local\\cache",
    "\\appdata\\locallow", "\\appdata\\local\\comms", "\\appdata\\local\\connecteddevicesplatform",
    "\\$recycle.bin", "\\.git\\", "\\node_modules\\", "\\__pycache__\\", "\\cache\\", "\\caches\\"};

constexpr std::string_view kSystemExts[] = {
    "tmp", "etl", "dmp", "pf", "db-wal", "db-shm", "lnk", "ldb", "lock", "evtx",
    "mui", "dll", "sys", "cat", "manifest", "dat", "regtrans-ms", "blf", "chk", "cookie"};

}  // namespace

std::string ExtOf(std::string_view name) {
  // Not past a '/', nor past the ':' of an NTFS stream ("a.txt:notes").
  size_t stop = name.find_last_of("/:");
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  if (stop != std::string_view::npos && dot < stop) return "";
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return "";
  return Lower(ext);
}

Kind KindOf(std::string_view ext) {
  auto it = Kinds().find(ext);
  return it == Kinds().end() ? Kind::Other : it->second;
}

namespace {

// What a folder says about the files in it.
struct folderRules {
  bool system = false;      // a system folder, or inside one
  bool recycleBin = false;  // inside a Recycle Bin folder
};

folderRules rulesOf(std::string_view dir) {
  folderRules r;
  std::string_view top = dir.substr(0, dir.find('\\'));
  for (auto s : kSystemDirs)
    if (top.size() == s.size() && startsLower(top, s)) r.system = true;
  // The folder in lower case between two backslashes, so that a part
  // matches whole folder names at either end.
  std::string wrapped(dir.size() + 2, '\\');
  std::transform(dir.begin(), dir.end(), wrapped.begin() + 1, lowerASCII);
  for (auto p : kSystemParts)
    if (wrapped.find(p) != std::string::npos) r.system = true;
  r.recycleBin = wrapped.find("$recycle.bin") != std::string::npos;
  return r;
}

// The rules of the folder, remembered for the next call: a scan finishes
// its files folder by folder, so most calls ask about the same one again.
folderRules folderOf(std::string_view dir) {
  thread_local std::string last;
  thread_local folderRules lastRules;
  thread_local bool known = false;
  if (!known || last != dir) {
    lastRules = rulesOf(dir);
    last.assign(dir);
    known = true;
  }
  return lastRules;
}

}  // namespace

bool IsSystem(std::string_view dir, std::string_view name) { return IsSystem(dir, name, ExtOf(name)); }

bool IsSystem(std::string_view dir, std::string_view name, std::string_view ext) {
  folderRules f = folderOf(dir);
  if (f.system) return true;
  if (startsLower(name, "~$") || startsLower(name, "~wr") || endsLower(name, ".tmp")) return true;
  if (startsLower(name, "$i") && name.size() >= 8 && f.recycleBin) return true;
  if (endsLower(name, ":zone.identifier")) return true;  // the "downloaded from the internet" mark
  return std::find(std::begin(kSystemExts), std::end(kSystemExts), ext) != std::end(kSystemExts);
}

}  // namespace found
