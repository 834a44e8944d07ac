// The real NTFS volume the real-volume tests scan: made by mkntfs and
// ntfs-3g (real_volume_prepare.cc), opened and scanned once per process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/prepared.h"
#include "found/content.h"
#include "ntfs/volume.h"
#include "real_volume_scene.h"

namespace ntfs_real {

// Opens and scans the prepared image once for the whole suite. Every test reads the shared static
// state below.
class RealVolume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_ = &fixtures::Prepared(kSet);
    // A skipped or failed preparation leaves volume_ null, and SetUp then skips or fails each test
    // with the stored reason.
    if (!set_->skip.empty() || !set_->error.empty()) return;
    auto dev = vol::FileDevice::Open(set_->file(kImage));
    if (!dev) {
      openError_ = dev.error().text();
      return;
    }
    dev_ = *dev;
    auto v = ntfs::Volume::Open(dev_, dev_->Size());
    if (!v) {
      openError_ = v.error().text();
      return;
    }
    // volume_ takes ownership from the unique_ptr and is deleted in TearDownTestSuite.
    volume_ = v->release();
    base::Status st = volume_->Scan({}, nullptr, [](found::File&& f) { files_.push_back(std::move(f)); });
    // A failed scan leaves scanned_ false, so SetUp fails every test.
    scanned_ = st.has_value();
  }
  static void TearDownTestSuite() {
    delete volume_;
    volume_ = nullptr;
    // dev_ is kept until the suite ends because Read passes its raw pointer to Content.
    dev_.reset();
  }
  void SetUp() override {
    if (!set_->skip.empty()) GTEST_SKIP() << set_->skip;
    ASSERT_EQ(set_->error, "");
    ASSERT_TRUE(volume_) << openError_;
    ASSERT_TRUE(scanned_);
  }

  static const found::File* Find(const std::string& path) {
    for (const auto& f : files_)
      if (f.Path() == path) return &f;
    return nullptr;
  }
  // Returns empty when the content cannot be opened or the read comes up short, so a failed read
  // shows up as a mismatch.
  static std::vector<uint8_t> Read(const found::File& f) {
    auto r = found::Content(dev_.get(), f);
    if (!r) return {};
    std::vector<uint8_t> out(size_t(f.Size));
    base::ReadResult rr = (*r)->ReadAt(out, 0);
    if (rr.n != out.size()) return {};
    return out;
  }

  static inline const fixtures::PreparedSet* set_ = nullptr;
  static inline std::shared_ptr<vol::FileDevice> dev_;
  static inline ntfs::Volume* volume_ = nullptr;
  static inline std::string openError_;
  static inline bool scanned_ = false;
  static inline std::vector<found::File> files_;
};

}  // namespace ntfs_real
