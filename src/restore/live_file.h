// A report file that is complete after every record: each record is written
// in front of a fixed tail (the DFXML closing tag), so a job that stops at
// any point, or a reader that looks while it runs, finds a whole document.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "restore/folder.h"

namespace restore {

class LiveFile {
 public:
  // Creates or replaces name in the folder with head and tail.
  static base::Result<LiveFile> Create(const Folder& folder, const std::string& name, std::string_view head,
                                       std::string tail);
  LiveFile(LiveFile&& o) noexcept;
  LiveFile& operator=(LiveFile&&) = delete;
  ~LiveFile();

  // Writes the record before the tail. After a failed write the file is cut
  // back to its last complete form and takes no more records (quietly: the
  // failure was told once).
  base::Error Append(std::string_view record);
  const std::string& path() const { return path_; }

 private:
  LiveFile(int fd, std::string path, std::string tail) : fd_(fd), path_(std::move(path)), tail_(std::move(tail)) {}
  base::Error writeAt(std::string_view data, int64_t off);

  int fd_ = -1;
  std::string path_;
  std::string tail_;
  int64_t end_ = 0;  // where the tail begins
  bool broken_ = false;
};

}  // namespace restore
