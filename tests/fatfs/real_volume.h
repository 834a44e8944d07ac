// The real FAT and exFAT volumes the real-volume tests scan, one per kind,
// made by the Linux tools (real_volume_prepare.cc) and read as prepared sets.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fatfs/names.h"
#include "fixtures/prepared.h"
#include "real_volume_scene.h"
#include "scanned.h"

namespace fatfs_real {

// The name a deleted file comes back under: a name that fit 8.3 and so had
// no long name has lost its first letter.
inline std::string DeletedName(const std::string& kind, const std::string& name) {
  if (kind != "exFAT" && name == "SHORT.TXT") return "_HORT.TXT";
  return name;
}

inline std::string ExpectedPath(const std::string& kind, const fixtures::Entry& r) {
  const std::string& p = r.path;
  auto slash = p.rfind('\\');
  std::string dir = slash == std::string::npos ? "" : p.substr(0, slash);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  return fatfs::join(dir, r.deleted ? DeletedName(kind, name) : name);
}

class RealVolume : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    set_ = &fixtures::Prepared(SetName(GetParam().kind));
    if (!set_->skip.empty()) GTEST_SKIP() << set_->skip;
    ASSERT_EQ(set_->error, "");
    image_ = set_->file(kImage);
  }
  const fixtures::PreparedSet* set_ = nullptr;
  std::string image_;
};

}  // namespace fatfs_real
