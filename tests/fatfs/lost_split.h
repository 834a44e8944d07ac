// The real volumes of the lost-folder and split-file tests, one per kind:
// deleted files written around live ones, and a deleted folder tree whose
// top entry was overwritten. Made by the Linux tools (lost_split_prepare.cc)
// and read as prepared sets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/prepared.h"
#include "lost_split_scene.h"
#include "scanned.h"

namespace fatfs_split {

class SplitAndLost : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    set_ = &fixtures::Prepared(SetName(GetParam().kind));
    if (!set_->skip.empty()) GTEST_SKIP() << set_->skip;
    ASSERT_EQ(set_->error, "");
    image_ = set_->file(kImage);
    ASSERT_NE(set_->find(kPhoto), nullptr);
    ASSERT_NE(set_->find(kBeach), nullptr);
    ASSERT_GT(photoBytes().size(), size_t(GetParam().cluster * 4));
  }
  const std::vector<uint8_t>& photoBytes() const { return set_->find(kPhoto)->data; }
  const std::vector<uint8_t>& beachBytes() const { return set_->find(kBeach)->data; }

  const fixtures::PreparedSet* set_ = nullptr;
  std::string image_;
};

}  // namespace fatfs_split
