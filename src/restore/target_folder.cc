#include "restore/target_folder.h"

#include <unistd.h>

#include <filesystem>

#include "base/random.h"
#include "restore/folder.h"

namespace restore {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxWalk = 4096;

// The longest name of one folder level and the longest path the system
// takes (NAME_MAX and PATH_MAX on Linux; Windows counts characters).
constexpr size_t kMaxLevel = 255;
#ifndef _WIN32
constexpr size_t kMaxPath = 4095;
#endif

const char* kNotFolderHint = "Choose a folder, or type the name of a new folder to have it made.";

// Characters of UTF-8 text (bytes on Linux, where names are bytes).
size_t levelLength(const std::string& s) {
#ifdef _WIN32
  size_t n = 0;
  for (char c : s) n += (uint8_t(c) & 0xC0) != 0x80;
  return n;
#else
  return s.size();
#endif
}

// The nearest part of path that exists (path itself when it does), or
// empty when none does.
fs::path nearestExisting(fs::path p) {
  std::error_code ec;
  for (int i = 0; i < kMaxWalk; i++) {
    if (fs::exists(fs::symlink_status(p, ec)) || fs::exists(p, ec)) return p;
    if (!p.has_parent_path() || p.parent_path() == p) break;
    p = p.parent_path();
  }
  return {};
}

}  // namespace

FolderProblem FolderShape(const std::string& path, bool inner) {
  fs::path p = fs::path(path).lexically_normal();
  for (const fs::path& level : p)
    if (levelLength(level.string()) > kMaxLevel)
      return {"A folder name in this path is too long.",
              "Folder names can be at most 255 characters long. Choose a shorter name."};
#ifndef _WIN32
  if (p.native().size() > kMaxPath)
    return {"This path is too long.", "Choose a folder with a shorter path."};
#endif
  fs::path at = nearestExisting(p);
  if (at.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(at, ec)) return {};
  if (at == p && !inner) return {"This is a file, not a folder.", kNotFolderHint};
  return {"Part of this path is a file, not a folder.",
          at.string() + " is a file, so no folder can be made below it. " + kNotFolderHint};
}

FolderProblem FolderWritable(const std::string& path) {
  fs::path at = nearestExisting(fs::path(path).lexically_normal());
  if (at.empty()) return {};  // nothing to try; making the folder will tell
  uint8_t r[8] = {};
  (void)base::SecureRandom(r, sizeof r);
  std::string name = ".velmarine-write-check-";
  for (uint8_t b : r) name += "0123456789abcdef"[b >> 4], name += "0123456789abcdef"[b & 15];

  base::Result<Folder> folder = Folder::Create(at.string());
  base::Result<int> created = folder ? folder->CreateNew(name) : base::Result<int>(folder.error());
  if (!created) {
    std::string why = created.error().text();
    if (size_t colon = why.rfind(": "); colon != std::string::npos) why = why.substr(colon + 2);
    return {"This folder cannot be written to.",
            "Choose another folder, or a drive that is not write-protected (the system says: " + why + ")."};
  }
  ::close(*created);
  (void)folder->Remove(name);
  return {};
}

}  // namespace restore
