// The drive list and the scan name a drive by the same boot-sector probes:
// images made by the real tools, some then damaged (probes_scene.h), are
// listed as one file system and opened as the same one.
#include "scan/probes.h"

#include <gtest/gtest.h>

#include "fixtures/prepared.h"
#include "scan/probes_scene.h"
#include "scan/scanning.h"
#include "vol/image_drives.h"

namespace {

using namespace scantest;

std::vector<uint8_t> readAt(const std::string& path, int64_t off, size_t n) {
  std::vector<uint8_t> b(n);
  EXPECT_FALSE(vol::ReadFull(*OpenImage(path), b, off));
  return b;
}

TEST(BootProbes, ListingAndOpeningAgree) {
  scan::UseBootProbes();
  const fixtures::PreparedSet& set = fixtures::Prepared("scan-probes");
  if (!set.skip.empty()) GTEST_SKIP() << set.skip;
  ASSERT_EQ(set.error, "");
  std::vector<std::string> paths;
  std::vector<const ProbeCase*> made;
  for (const ProbeCase& c : ProbeCases()) {
    if (!set.find(c.name)) continue;  // its tool is missing
    paths.push_back(set.file(std::string(c.name) + ".img"));
    made.push_back(&c);
  }
  vol::ImageDrives images(paths);
  std::vector<vol::Drive> list = images.List();
  ASSERT_EQ(list.size(), made.size());
  for (size_t i = 0; i < list.size(); i++) {
    const ProbeCase& c = *made[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list[i].Kind, c.kind);
    EXPECT_EQ(list[i].FS, c.kind == std::string("disk") ? "" : c.fs);
    auto s = ScanToEnd(list[i], OpenImage(paths[i]), {});
    EXPECT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
    EXPECT_EQ(s->Progress().FS, c.fs);
    // The probe reads the same in the partition search as in the listing.
    if (c.kind == std::string("volume") && !c.damage) {
      EXPECT_EQ(vol::TextOf(scan::probeBoot(readAt(paths[i], 0, 512)).kind), c.fs);
    }
  }
}

}  // namespace
