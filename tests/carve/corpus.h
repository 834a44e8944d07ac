// The carving corpus: files made by real encoders and tools at test time
// (tests/carve/make_corpus.sh), made once per build for all test processes,
// and raw images that lay them at aligned offsets between random noise. The
// Windows build reads the corpus that script made on Linux, from the folder
// carve-corpus of the prepared sets (VM_PREPARED, see fixtures/prepared.h).
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/tools.h"

namespace carvetest {

// The folder that holds the corpus. It is made once and shared by every
// test process of the build (ctest runs each test on its own), under a name
// that changes with the script, so an edited script makes a fresh corpus. A
// failing tool stops the test process loudly.
inline const std::string& CorpusDir() {
  static const std::string path = [] {
#ifdef _WIN32
    const char* prepared = std::getenv("VM_PREPARED");
    if (!prepared || !*prepared) {
      std::fprintf(stderr, "the carving corpus is made by Linux tools: set VM_PREPARED to the folder that holds carve-corpus\n");
      std::abort();
    }
    return (std::filesystem::path(prepared) / "carve-corpus").string();
#else
    const std::string script = std::string(VM_SOURCE_DIR) + "/tests/carve/make_corpus.sh";
    auto text = fixtures::ReadFile(script);
    const size_t key = std::hash<std::string>()(std::string(text.begin(), text.end()));
    const std::string root = CARVE_CORPUS_DIR;
    const std::string dir = root + "/" + std::to_string(key);
    std::filesystem::create_directories(root);
    int lock = open((dir + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) std::abort();
    if (!std::filesystem::exists(dir + "/done")) {
      const std::string tmp = dir + ".new";
      std::filesystem::remove_all(tmp);
      fixtures::RunResult r = fixtures::Run("bash " + script + " " + tmp);
      if (r.code != 0) {
        std::fprintf(stderr, "making the carving corpus failed:\n%s\n", r.out.c_str());
        std::abort();
      }
      fixtures::WriteFile(tmp + "/done", {});
      std::filesystem::remove_all(dir);
      std::filesystem::rename(tmp, dir);
    }
    close(lock);
    return dir;
#endif
  }();
  return path;
}

inline std::vector<uint8_t> CorpusFile(const std::string& name) {
  std::vector<uint8_t> b = fixtures::ReadFile(CorpusDir() + "/" + name);
  if (b.empty()) {
    std::fprintf(stderr, "corpus file %s is missing or empty\n", name.c_str());
    std::abort();
  }
  return b;
}

// One file laid into an image.
struct Planted {
  std::string name;
  int64_t off = 0;
  int64_t size = 0;
};

// Builds a raw image: noise, then files laid contiguously, each at the first
// position base + k * align at or after the previous file's end (with at
// least `gap` bytes of noise between files), then `tail` bytes of noise.
class ImageBuilder {
 public:
  ImageBuilder(int64_t align, int64_t base, uint32_t seed) : align_(align), base_(base), rng_(seed) {
    Noise(base + align * 3);
  }

  // Appends noise (or zeros) of n bytes.
  void Noise(int64_t n) {
    auto b = fixtures::RandomBytes(size_t(n), rng_());
    bytes_.insert(bytes_.end(), b.begin(), b.end());
  }
  void Zeros(int64_t n) { bytes_.insert(bytes_.end(), size_t(n), 0); }
  // Pads with noise to the next aligned position.
  void Align() {
    int64_t rel = int64_t(bytes_.size()) - base_;
    int64_t pad = (align_ - rel % align_) % align_;
    Noise(pad);
  }
  // Lays data at the next aligned position and remembers it under name.
  Planted Put(const std::string& name, const std::vector<uint8_t>& data) {
    Align();
    Planted p{name, int64_t(bytes_.size()), int64_t(data.size())};
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    planted_.push_back(p);
    return p;
  }
  Planted PutFile(const std::string& name) { return Put(name, CorpusFile(name)); }
  // Overwrites bytes from off with data, growing the image when needed.
  void Overwrite(int64_t off, const std::vector<uint8_t>& data) {
    if (bytes_.size() < size_t(off) + data.size()) bytes_.resize(size_t(off) + data.size());
    std::copy(data.begin(), data.end(), bytes_.begin() + off);
  }
  // Drops everything from n on (the rest of a file that another overwrites).
  void Cut(int64_t n) { bytes_.resize(size_t(n)); }
  int64_t size() const { return int64_t(bytes_.size()); }
  const std::vector<Planted>& planted() const { return planted_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  int64_t align_, base_;
  std::mt19937 rng_;
  std::vector<uint8_t> bytes_;
  std::vector<Planted> planted_;
};

}  // namespace carvetest
