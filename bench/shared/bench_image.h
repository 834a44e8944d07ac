// What the NTFS benchmarks share: the 200,000-file volume they all read
// (made once by mkntfs and ntfs-3g and kept, as it takes minutes) and the
// timing of an outside tool run on it. Header only; include with the bench
// folder and the tests folder on the include path.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/ntfs_image.h"

namespace benchimg {

// An NTFS volume of 2 GiB holding files in folders of 1,000 (one in ten of
// 6,000 bytes, the rest of 100), every other file deleted. Written to dest
// as a sparse copy; false with a message on stderr when a tool fails.
inline bool MakeNtfsImage(const std::string& dest, int files) {
  std::printf("making %s with %d files (once)...\n", dest.c_str(), files);
  std::fflush(stdout);
  const int perDir = 1000;
  fixtures::NtfsImage img(int64_t(2) << 30);
  if (!img.Mount()) {
    std::fprintf(stderr, "%s\n", img.error().c_str());
    return false;
  }
  std::vector<uint8_t> small(100, 's'), large(6000, 'l');
  bool ok = true;
  for (int i = 0; ok && i < files; i++) {
    std::string dir = "folder" + std::to_string(i / perDir);
    if (i % perDir == 0) ok = img.Mkdir(dir);
    ok = ok && img.Write(dir + "/file" + std::to_string(i) + ".dat", i % 10 == 0 ? large : small);
  }
  for (int i = 0; ok && i < files; i += 2)
    ok = img.Remove("folder" + std::to_string(i / perDir) + "/file" + std::to_string(i) + ".dat");
  ok = img.Unmount() && ok;
  if (!ok) {
    std::fprintf(stderr, "%s\n", img.error().c_str());
    return false;
  }
  return fixtures::Run("cp --sparse=always " + img.path() + " " + dest).code == 0;
}

// The image at path, made first when it does not exist.
inline bool EnsureNtfsImage(const std::string& path, int files) {
  return std::filesystem::exists(path) || MakeNtfsImage(path, files);
}

// Wall seconds and CPU seconds (user and system) of one run.
struct Cost {
  double wall = -1;
  double cpu = -1;
};

// A shell command run with its output discarded; both -1 on failure.
inline Cost TimeCommand(const std::string& cmd) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    std::string full = cmd + " > /dev/null 2>&1";
    execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  struct rusage ru {};
  if (wait4(pid, &st, 0, &ru) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return {};
  Cost c;
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return c;
}

}  // namespace benchimg
