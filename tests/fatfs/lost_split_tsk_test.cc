// The lost-folder and split-file volumes checked against The Sleuth Kit's
// fls and icat as an independent reader.
#include <gtest/gtest.h>

#include <set>

#include "lost_split.h"
#include "scan_helpers.h"

namespace {

using fatfs_test::Bytes;
using fatfs_test::ScanImage;
using namespace fatfs_split;

// Every deleted file whose bytes The Sleuth Kit still reads (orphans
// included) comes back with those bytes.
TEST_P(SplitAndLost, EveryFileTheSleuthKitRecoversComesBack) {
  if (GetParam().kind == "exFAT") GTEST_SKIP() << "fls does not read exFAT orphans";
  auto s = ScanImage(image_);
  ASSERT_TRUE(s.status);
  std::set<std::vector<uint8_t>> ours;
  for (const auto& f : s.files) ours.insert(Bytes(*s.dev, f));
  int checked = 0;
  for (const auto& [path, t] : fatfs_test::Fls(image_, true, true)) {
    std::vector<uint8_t> tsk = fatfs_test::Icat(image_, t.inode);
    bool written = false;
    for (const auto& [key, r] : set_->entries) written |= r.deleted && !r.data.empty() && r.data == tsk;
    if (!written) continue;  // not a file as it was written
    checked++;
    EXPECT_TRUE(ours.count(tsk)) << path;
  }
  EXPECT_GE(checked, 5);  // the two split files and the lost folder's three
}

}  // namespace
