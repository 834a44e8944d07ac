// Scans of damaged real volumes: the standard NTFS volume, MakeFat32's FAT32
// volume and an empty exFAT volume (images_prepare.cc), each copied for the
// test to damage. Each test says what it lists, whether the files come back
// byte for byte, and what the notice and the log tell.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "fixtures/prepared.h"
#include "found/content.h"
#include "scan/scanning.h"

namespace scantest {

inline vol::Drive volume() {
  vol::Drive d;
  d.ID = "img:1";
  d.Kind = "volume";
  return d;
}

// What a scan gives of the deleted files the test made: how many it lists
// under their names, how many of those read back byte for byte, and their
// chances.
struct Outcome {
  int named = 0;
  int identical = 0;
  std::map<std::string, std::string> chance;  // path -> chance
  std::string notice;
};

inline Outcome Check(const scan::Scan& s, const std::map<std::string, std::vector<uint8_t>>& deleted) {
  Outcome o;
  o.notice = s.Progress().Notice;
  auto files = ListOf(s);
  for (const auto& [path, data] : deleted) {
    found::FilePtr f = Named(files, path);
    if (!f) continue;
    o.named++;
    o.chance[path] = found::TextOf(f->Chance);
    auto c = found::Content(s.Dev.get(), *f);
    if (!c) continue;
    std::vector<uint8_t> got(data.size());
    if (!vol::ReadFull(**c, got, 0) && got == data) o.identical++;
  }
  return o;
}

inline void Report(const char* what, const Outcome& o, size_t of) {
  std::printf("[ damage ] %s: %d of %zu deleted files named, %d byte-identical\n", what, o.named, of,
              o.identical);
}

class NtfsDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    const fixtures::PreparedSet& set = fixtures::Prepared("scan-ntfs");  // the standard NTFS volume
    if (!set.skip.empty()) GTEST_SKIP() << set.skip;
    ASSERT_EQ(set.error, "");
    copy_ = dir_ / "volume.img";
    std::filesystem::copy_file(set.file("ntfs.img"), copy_);
    for (const auto& [path, e] : set.entries)
      if (e.deleted && !e.dir) deleted_[path] = e.data;
    std::vector<uint8_t> boot(512);
    ASSERT_FALSE(vol::ReadFull(*OpenImage(copy_), boot, 0));
    cluster_ = int64_t(base::U16le(boot, 11)) * boot[13];
    mft_ = int64_t(base::U64le(boot, 48)) * cluster_;
    mirr_ = int64_t(base::U64le(boot, 56)) * cluster_;
  }

  std::shared_ptr<scan::Scan> scanOf(const std::string& path, LogLines* log = nullptr) {
    return ScanToEnd(volume(), OpenImage(path), {}, log ? log->fn() : nullptr);
  }

  fixtures::TempDir dir_;
  std::string copy_;
  std::map<std::string, std::vector<uint8_t>> deleted_;
  int64_t cluster_ = 0, mft_ = 0, mirr_ = 0;
};

// A FAT32 volume with two FATs; its deleted files and their bytes.
class FatDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    const fixtures::PreparedSet& set = fixtures::Prepared("scan-fat32");  // MakeFat32's volume
    if (!set.skip.empty()) GTEST_SKIP() << set.skip;
    ASSERT_EQ(set.error, "");
    path_ = dir_ / "fat.img";
    std::filesystem::copy_file(set.file("fat32.img"), path_);
    // Deleted short entries lose their first letter.
    deleted_ = {{"docs\\_one.txt", fixtures::RandomBytes(30 * KiB, 11)},
                {"_hoto.jpg", fixtures::RandomBytes(60 * KiB, 12)}};
    std::vector<uint8_t> boot(512);
    ASSERT_FALSE(vol::ReadFull(*OpenImage(path_), boot, 0));
    int64_t bps = base::U16le(boot, 11);
    fat_ = base::U16le(boot, 14) * bps;
    fatBytes_ = int64_t(base::U32le(boot, 36)) * bps;
    ASSERT_EQ(boot[16], 2);
  }
  std::shared_ptr<scan::Scan> scanOf(const std::string& path, LogLines& log) {
    return ScanToEnd(volume(), OpenImage(path), {}, log.fn());
  }

  fixtures::TempDir dir_;
  std::string path_;
  std::map<std::string, std::vector<uint8_t>> deleted_;
  int64_t fat_ = 0, fatBytes_ = 0;
};

}  // namespace scantest
