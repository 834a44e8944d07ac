// Helpers for the fatfs tests that make their images with the Linux tools:
// the scan helpers, and what The Sleuth Kit sees.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fat_image.h"
#include "fixtures/prepared.h"
#include "fixtures/tools.h"
#include "scanned.h"

namespace fatfs_test {

// A regular file as fls lists it.
struct TskFile {
  std::string inode;
  bool deleted = false;
};

// fls -r -p [-d] over the image: path ("/"-separated) -> inode and state.
// Only regular files ("r/r"); TSK's virtual files are left out, and so are
// the files of deleted folders it cannot place unless orphans is set.
inline std::map<std::string, TskFile> Fls(const std::string& image, bool deletedOnly,
                                          bool orphans = false) {
  std::map<std::string, TskFile> out;
  auto r = fixtures::Run(std::string("timeout 60 fls -r -p ") + (deletedOnly ? "-d " : "") +
                         fixtures::ShellQuote(image));
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // A file TSK found only by its entry shows its type as "-/r".
    if (line.rfind("r/r ", 0) != 0 && !(orphans && line.rfind("-/r ", 0) == 0)) continue;
    auto tab = line.find('\t');
    auto colon = line.find(':');
    if (tab == std::string::npos || colon == std::string::npos) continue;
    std::string path = line.substr(tab + 1);
    if (path.rfind("$", 0) == 0 && !(orphans && path.rfind("$OrphanFiles/", 0) == 0)) continue;
    std::string head = line.substr(4, colon - 4);
    TskFile t;
    t.deleted = head.find('*') != std::string::npos;
    auto sp = head.find_last_of(' ');
    t.inode = head.substr(sp == std::string::npos ? 0 : sp + 1);
    auto paren = t.inode.find('(');
    if (paren != std::string::npos) t.inode.resize(paren);
    out[path] = t;
  }
  return out;
}

inline std::vector<uint8_t> Icat(const std::string& image, const std::string& inode) {
  std::string tmp = std::filesystem::temp_directory_path() / ("icat-" + std::to_string(getpid()) + "-" + inode);
  fixtures::Run("timeout 60 icat -r " + fixtures::ShellQuote(image) + " " + inode + " > " + tmp);
  auto b = fixtures::ReadFile(tmp);
  std::filesystem::remove(tmp);
  return b;
}

// The bytes icat gives for every deleted file fls lists (orphans included)
// that are the bytes of a deleted file the set wrote, by fls path.
inline std::map<std::string, std::vector<uint8_t>> TskRecovers(const std::string& image,
                                                              const fixtures::PreparedSet& set) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& [path, t] : Fls(image, true, true)) {
    std::vector<uint8_t> tsk = Icat(image, t.inode);
    bool written = false;
    for (const auto& [key, r] : set.entries) written |= r.deleted && !r.data.empty() && r.data == tsk;
    if (written) out[path] = std::move(tsk);  // else not a file as it was written
  }
  return out;
}

}  // namespace fatfs_test
