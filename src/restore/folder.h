// An open folder of the recovery target. Everything below the target is
// reached through open folder handles, never by path text: a target that
// vanishes (an unplugged stick) or is replaced makes the next file fail
// instead of being recreated on whatever drive now holds that path, and no
// link inside the target is followed (on Windows no reparse point either,
// and an open folder cannot be renamed or removed while it is held).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/time.h"

namespace restore {

// An error from a system call, in the form "op path: reason".
base::Error SysError(std::string_view op, const std::string& path, int err);

class Folder {
 public:
  // Creates path with all missing parents (following links, as the user
  // chose it) and opens it.
  static base::Result<Folder> Create(const std::string& path);

  Folder(Folder&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
  Folder& operator=(Folder&& o) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  const std::string& path() const { return path_; }

  // Opens the folder below this one named by parts (each a single clean
  // name), creating missing ones when create is set. Links are not followed.
  base::Result<Folder> Sub(const std::vector<std::string>& parts, bool create) const;
  // Whether anything at all (even a broken link) is at name.
  bool Exists(const std::string& name) const;
  // Whether name is a folder itself (a link to one is not).
  bool IsFolder(const std::string& name) const;
  // Creates name for writing; fails when anything is there already. The
  // result is a file descriptor (a C runtime one on Windows, in binary mode).
  base::Result<int> CreateNew(const std::string& name) const;
  base::Error Remove(const std::string& name) const;
  base::Error SetTimes(const std::string& name, base::Time t) const;
  // Opens name for writing from its start, emptied, creating it when
  // missing; a link there is not followed.
  base::Result<int> Replace(const std::string& name) const;
  // Writes data to name, replacing a regular file that is there.
  base::Error WriteWhole(const std::string& name, std::string_view data) const;

  std::string PathOf(const std::string& name) const;

 private:
  // A directory file descriptor, or a HANDLE on Windows; -1 when none.
  Folder(intptr_t fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  intptr_t fd_ = -1;
  std::string path_;
};

// Writes all of data to fd, retrying short writes.
base::Error WriteAll(int fd, const uint8_t* data, size_t n, const std::string& path);

}  // namespace restore
