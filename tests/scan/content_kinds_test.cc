// Kinds by content on a FAT32 volume made by mkfs.vfat and mtools whose
// deleted files' names and contents disagree (kinds_scene.h): the kind comes
// from the content, the name stays.
#include <gtest/gtest.h>

#include "fixtures/prepared.h"
#include "found/kinds.h"
#include "scan/kinds_scene.h"
#include "scan/scanning.h"

namespace {

using namespace scantest;

TEST(ContentKinds, NamesThatDisagreeWithTheirContent) {
  const fixtures::PreparedSet& set = fixtures::Prepared("scan-kinds");
  if (!set.skip.empty()) GTEST_SKIP() << set.skip;
  ASSERT_EQ(set.error, "");
  vol::Drive d;
  d.ID = "img:1";
  d.Kind = "volume";
  LogLines log;
  auto s = ScanToEnd(d, OpenImage(set.file(kKindsImage)), {}, log.fn());
  ASSERT_EQ(s->Progress().Phase, "done") << s->Progress().Error;
  auto files = ListOf(*s);
  for (const KindCase& k : KindCases()) {
    SCOPED_TRACE(k.name);
    // FAT keeps a deleted name without its first letter.
    found::FilePtr f;
    for (const auto& g : files)
      if (g->Name.view().substr(1) == std::string_view(k.name).substr(1)) f = g;
    ASSERT_TRUE(f);
    EXPECT_EQ(found::TextOf(f->Kind), k.kind);
    EXPECT_EQ(f->Ext, found::ExtOf(f->Name.view()));
  }
  EXPECT_TRUE(log.has("Kinds by content: ")) << "the step tells what it did";
}

}  // namespace
