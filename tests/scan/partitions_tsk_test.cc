// The partition tables of the real disks (the set scan-tables) checked
// against The Sleuth Kit's mmls as an independent reader.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "fixtures/prepared.h"
#include "fixtures/tools.h"
#include "scan/partitions.h"

namespace {

// The partitions mmls lists (byte offset -> length): the rows whose slot is
// a table entry ("000:001" on MBR disks, "001" on GPT ones), not the
// extended partitions and tables it shows as "Meta" or the gaps.
scan::TableStarts Mmls(const std::string& image) {
  fixtures::RunResult r = fixtures::Run("mmls " + image);
  EXPECT_EQ(r.code, 0) << r.out;
  scan::TableStarts out;
  std::istringstream in(r.out);
  static const std::regex row(R"(^\d+:\s+\d+(?::\d+)?\s+(\d+)\s+\d+\s+(\d+))");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) out.emplace(std::stoll(m[1]) * 512, std::stoll(m[2]) * 512);
  }
  return out;
}

TEST(PartitionTablesAgainstMmls, SameStartsAndSizes) {
  if (!fixtures::HaveTool("mmls")) GTEST_SKIP() << "mmls missing";
  const fixtures::PreparedSet& set = fixtures::Prepared("scan-tables");
  if (!set.skip.empty()) GTEST_SKIP() << set.skip;
  ASSERT_EQ(set.error, "");
  for (const char* name : {"mbr.img", "ebr.img", "gpt.img"}) {
    SCOPED_TRACE(name);
    auto dev = vol::FileDevice::Open(set.file(name));
    ASSERT_TRUE(dev) << dev.error().text();
    scan::TableStarts want = Mmls(set.file(name));
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(scan::tableStarts(**dev), want);
  }
}

}  // namespace
