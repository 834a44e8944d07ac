// The Sleuth Kit (fls, icat) as an independent reader of the real NTFS
// volume the real-volume tests scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "fixtures/ntfs_image.h"
#include "real_volume.h"

namespace ntfs {
namespace {

using namespace ntfs_real;

// The Sleuth Kit lists the same deleted files at the same places, and icat
// reads the same bytes from them.
TEST_F(RealVolume, AgreesWithTheSleuthKit) {
  if (!fixtures::HaveSleuthKit()) GTEST_SKIP() << "fls and icat missing";
  std::map<std::string, const found::File*> ours;
  for (const auto& f : files_) ours[f.Real.empty() ? f.Path() : f.Real.str()] = &f;

  std::set<std::string> theirs;
  for (const auto& e : fixtures::TskList(set_->file(kImage), true)) {
    if (e.dir) continue;
    std::string p = e.path;
    std::replace(p.begin(), p.end(), '/', '\\');
    std::string name = p.substr(p.rfind('\\') + 1);
    if (name.starts_with("$I")) continue;  // Recycle Bin index records are read, not listed
    theirs.insert(p);
    auto it = ours.find(p);
    ASSERT_NE(it, ours.end()) << "fls lists " << p << " but the scan does not";
    const found::File& f = *it->second;
    if (f.Damaged || f.Size == 0) continue;
    EXPECT_EQ(Read(f), fixtures::TskCat(set_->file(kImage), e.addr)) << p;
  }
  for (const auto& [p, f] : ours) EXPECT_TRUE(theirs.count(p)) << "the scan lists " << p << " but fls does not";
}

}  // namespace
}  // namespace ntfs
