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
  auto tsk = fatfs_test::TskRecovers(image_, *set_);
  for (const auto& [path, bytes] : tsk) EXPECT_TRUE(ours.count(bytes)) << path;
  EXPECT_GE(tsk.size(), 5u);  // the two split files and the lost folder's three
}

}  // namespace
