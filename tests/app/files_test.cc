// The file list, ids and folder tree over a scan whose files the test sets.
#include <gtest/gtest.h>

#include "harness.h"
#include "scan/scan.h"

namespace apptest {
namespace {

using nlohmann::json;

// source and chance must be names SourceNamed and ChanceNamed know, since their results are
// dereferenced; an unknown kind becomes Kind::None.
found::File file(std::string name, std::string dir, int64_t size, std::string source,
                 std::string chance, std::string kind, base::Time modified, bool system = false) {
  found::File f;
  f.Name = std::move(name);
  f.Dir = std::move(dir);
  f.Size = size;
  f.Source = *found::SourceNamed(source);
  f.Chance = *found::ChanceNamed(chance);
  f.Kind = found::KindNamed(kind).value_or(found::Kind::None);
  f.Modified = modified;
  f.System = system;
  return f;
}

// A finished scan holding the files, made current in the core.
std::shared_ptr<scan::Scan> putScan(app::App& a, std::vector<found::File> files) {
  // The scan runs over a 512-byte memory device; files are added in order, and their ids follow
  // that order from 0, so beta.JPG is 0 and Alpha.docx and gamma.mp4 are 1 and 2.
  vol::Drive d;
  d.ID = "img:1";
  d.Kind = "volume";
  auto s = std::make_shared<scan::Scan>(d, std::make_shared<vol::MemDevice>(std::vector<uint8_t>(512)),
                                        scan::Options{}, nullptr);
  s->add(std::move(files));
  a.install(s);
  return s;
}

std::vector<std::string> names(const json& answer) {
  std::vector<std::string> out;
  for (auto& f : answer["files"]) out.push_back(f["name"]);
  return out;
}

// daysAgo(0) is now; the count is in whole days of 86400 seconds.
base::Time daysAgo(int d) { return base::Time::FromUnix(base::Time::Now().sec - int64_t(d) * 86400); }

struct Files : ::testing::Test {
  Harness h;
  void SetUp() override {
    // delta.tmp is the only system file, so it is hidden unless system=1; delta.tmp and f0001.jpg
    // have no time, so no age filter keeps them.
    putScan(*h.core, {
        file("beta.JPG", "Pictures", 2000000, "deleted", "good", "photo", daysAgo(2)),
        file("Alpha.docx", "Documents", 500, "recycle", "partial", "document", daysAgo(40)),
        file("gamma.mp4", "", 200000000, "recycle-empty", "lost", "video", daysAgo(400)),
        file("delta.tmp", "Users\\Ann\\AppData\\Local\\Temp", 10, "deleted", "unknown", "other",
             base::Time::Zero(), true),
        file("f0001.jpg", "Deep scan\\Photos", 3000, "deep", "good", "photo", base::Time::Zero()),
        file("epsilon.txt", "Lost folders\\Folder 12", 70, "deleted", "good", "document", daysAgo(0)),
        file("zeta.txt", "Documents\\Old", 80, "partition", "good", "document", daysAgo(3)),
    });
  }
  json files(const std::string& query) { return h.json(h.get("/api/files" + query)); }
};

TEST_F(Files, FiltersTable) {
  struct Case {
    const char* query;
    std::vector<std::string> want;  // sorted by name ascending
  };
  // Worked cases: size=s keeps 70, 80, 500 and 3000 bytes, m keeps 2000000, l keeps 200000000 and
  // an unknown size filters nothing; age=7d keeps the files 0, 2 and 3 days old, age=1y adds the
  // 40-day one and age=old keeps only the 400-day one; good=1 keeps "good" and "unknown" files; q
  // is trimmed and matched without case; folder matches exactly, so neither a subfolder nor
  // another case is included.
  const Case cases[] = {
      {"", {"Alpha.docx", "beta.JPG", "epsilon.txt", "f0001.jpg", "gamma.mp4", "zeta.txt"}},
      {"?system=1", {"Alpha.docx", "beta.JPG", "delta.tmp", "epsilon.txt", "f0001.jpg", "gamma.mp4", "zeta.txt"}},
      {"?view=recycle", {"Alpha.docx", "gamma.mp4"}},
      {"?view=deep", {"f0001.jpg"}},
      {"?view=photo", {"beta.JPG", "f0001.jpg"}},
      {"?view=partition", {"zeta.txt"}},
      {"?view=all&good=1&system=1", {"beta.JPG", "delta.tmp", "epsilon.txt", "f0001.jpg", "zeta.txt"}},
      {"?q=%20BETA%20", {"beta.JPG"}},
      {"?q=.txt", {"epsilon.txt", "zeta.txt"}},
      {"?size=s", {"Alpha.docx", "epsilon.txt", "f0001.jpg", "zeta.txt"}},
      {"?size=m", {"beta.JPG"}},
      {"?size=l", {"gamma.mp4"}},
      {"?size=x", {"Alpha.docx", "beta.JPG", "epsilon.txt", "f0001.jpg", "gamma.mp4", "zeta.txt"}},
      {"?age=1d", {"epsilon.txt"}},
      {"?age=7d", {"beta.JPG", "epsilon.txt", "zeta.txt"}},
      {"?age=30d", {"beta.JPG", "epsilon.txt", "zeta.txt"}},
      {"?age=1y", {"Alpha.docx", "beta.JPG", "epsilon.txt", "zeta.txt"}},
      {"?age=old", {"gamma.mp4"}},
      {"?folder=", {"gamma.mp4"}},
      {"?folder=Documents", {"Alpha.docx"}},
      {"?folder=documents", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // A fixed name sort is appended so each expected list is in name order; "?" or "&" is chosen
    // by whether the case has a query of its own.
    std::string q = std::string(c.query) + (c.query[0] ? "&" : "?") + "sort=name&dir=asc";
    json got = files(q);
    EXPECT_EQ(names(got), c.want);
    EXPECT_EQ(got["total"], c.want.size());
  }
}

TEST_F(Files, SortingTable) {
  struct Case {
    const char* query;
    std::vector<std::string> want;
  };
  // Name order ignores case (Alpha before beta) and, with no dir, is descending; with no sort at
  // all the list is by date, newest first.
  const Case cases[] = {
      {"?sort=name", {"zeta.txt", "gamma.mp4", "f0001.jpg", "epsilon.txt", "beta.JPG", "Alpha.docx"}},
      {"?sort=name&dir=asc", {"Alpha.docx", "beta.JPG", "epsilon.txt", "f0001.jpg", "gamma.mp4", "zeta.txt"}},
      {"?sort=size&dir=asc", {"epsilon.txt", "zeta.txt", "Alpha.docx", "f0001.jpg", "beta.JPG", "gamma.mp4"}},
      // Descending chance: good first, then unknown, partial, lost;
      // equal keys keep the list order.
      {"?sort=chance&dir=desc", {"beta.JPG", "f0001.jpg", "epsilon.txt", "zeta.txt", "Alpha.docx", "gamma.mp4"}},
      {"?sort=chance&dir=asc", {"gamma.mp4", "Alpha.docx", "beta.JPG", "f0001.jpg", "epsilon.txt", "zeta.txt"}},
      {"?sort=folder&dir=asc", {"f0001.jpg", "Alpha.docx", "zeta.txt", "gamma.mp4", "epsilon.txt", "beta.JPG"}},
      // By date, newest first; files without a time count as the earliest.
      {"", {"epsilon.txt", "beta.JPG", "zeta.txt", "Alpha.docx", "gamma.mp4", "f0001.jpg"}},
      {"?sort=date&dir=asc", {"f0001.jpg", "gamma.mp4", "Alpha.docx", "zeta.txt", "beta.JPG", "epsilon.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(names(files(c.query)), c.want);
  }
}

// Every slice of 1 to 3 files from any offset must equal the same slice of the whole list, so ties
// split by a page boundary keep one order.
TEST_F(Files, PagesAgreeWithTheWholeOrder) {
  // Ties across a page boundary keep the list order, whichever page is asked.
  for (const char* sort : {"chance&dir=desc", "chance&dir=asc", "date", "name"}) {
    std::vector<std::string> whole = names(files(std::string("?sort=") + sort));
    for (size_t offset = 0; offset < whole.size(); offset++) {
      for (size_t limit : {1, 2, 3}) {
        SCOPED_TRACE(std::string(sort) + " offset " + std::to_string(offset) + " limit " + std::to_string(limit));
        std::vector<std::string> want(whole.begin() + std::ptrdiff_t(offset),
                                      whole.begin() + std::ptrdiff_t(std::min(whole.size(), offset + limit)));
        EXPECT_EQ(names(files(std::string("?sort=") + sort + "&offset=" + std::to_string(offset) +
                              "&limit=" + std::to_string(limit))),
                  want);
      }
    }
  }
}

// The recycle view holds ids 1 and 2, 500 + 200000000 = 200000500 bytes; the preview on id 0 gives
// beta.JPG its "erased" status, and the photo page's bytes are 2000000 + 3000.
TEST_F(Files, IdsBytesAndStatus) {
  json ids = h.json(h.get("/api/ids?view=recycle"));
  EXPECT_EQ(ids, json({{"ids", {1, 2}}, {"bytes", 200000500}}));
  EXPECT_EQ(h.json(h.get("/api/ids?q=nothing")), json({{"ids", json::array()}, {"bytes", 0}}));
  PutPreview(*h.core, 0, "erased");
  json page = files("?sort=name&dir=asc&view=photo");
  EXPECT_EQ(page["bytes"], 2003000);
  EXPECT_EQ(page["files"][0]["status"], "erased");
  EXPECT_FALSE(page["files"][1].contains("status"));
  EXPECT_EQ(page["files"][0]["dir"], "Pictures");
  EXPECT_EQ(page["files"][0]["chance"], "good");
}

// Counts leave out the hidden delta.tmp: photo 2, document 3, video 1; "recycle-empty" counts
// under recycle, so recycle is 2.
TEST_F(Files, TreeAndCounts) {
  json t = h.json(h.get("/api/tree?view=photo"));
  // Counts per kind and source ignore the view; the tree obeys it.
  EXPECT_EQ(t["kinds"], json({{"photo", 2}, {"document", 3}, {"video", 1}}));
  EXPECT_EQ(t["sources"], json({{"deleted", 2}, {"recycle", 2}, {"deep", 1}, {"partition", 1}}));
  EXPECT_EQ(t["all"], 6);
  EXPECT_EQ(t["hidden"], 1);
  EXPECT_EQ(t["tree"]["total"], 2);
  EXPECT_EQ(t["tree"]["path"], "");

  json all = h.json(h.get("/api/tree?folder=Documents"));  // the folder never narrows the tree
  std::vector<std::string> top;
  for (auto& c : all["tree"]["children"]) top.push_back(c["name"]);
  EXPECT_EQ(top, (std::vector<std::string>{"Documents", "Pictures", "Lost folders", "Deep scan"}));
  // count is files directly in a folder and total includes its subfolders: Documents holds
  // Alpha.docx directly and zeta.txt in Old.
  EXPECT_EQ(all["tree"]["count"], 1);  // gamma.mp4 in the root
  EXPECT_EQ(all["tree"]["total"], 6);
  json docs = all["tree"]["children"][0];
  EXPECT_EQ(docs["count"], 1);
  EXPECT_EQ(docs["total"], 2);
  EXPECT_EQ(docs["children"][0], json({{"name", "Old"}, {"path", "Documents\\Old"}, {"count", 1}, {"total", 1}}));

  // With system files shown nothing is hidden and the tree holds all seven.
  EXPECT_EQ(h.json(h.get("/api/tree?system=1"))["hidden"], 0);
  EXPECT_EQ(h.json(h.get("/api/tree?system=1"))["tree"]["total"], 7);
}

TEST(FilesPaging, LimitsAndOffsets) {
  Harness h;
  std::vector<found::File> many;
  for (int i = 0; i < 1500; i++)
    many.push_back(file("f" + std::to_string(i), "", i, "deleted", "good", "other", base::Time::Zero()));
  putScan(*h.core, std::move(many));
  struct Case {
    const char* query;
    size_t count;
    int64_t firstSize;  // sizes ascending
  };
  // A limit of 0, a negative one, above 1000 or not a number falls back to 200, and "+3" is read
  // as 3; a bad offset counts as 0; an offset past the end gives an empty array. Descending,
  // offset 10 starts at size 1489.
  const Case cases[] = {
      {"&limit=0", 200, 0},      {"&limit=-5", 200, 0},        {"&limit=5000", 200, 0},
      {"&limit=1000", 1000, 0},  {"&limit=abc", 200, 0},       {"&limit=7&offset=10", 7, 10},
      {"&offset=-3", 200, 0},    {"&offset=1495", 5, 1495},    {"&offset=99999", 0, -1},
      {"&offset=12x", 200, 0},   {"&limit=+3", 3, 0},
  };
  // Descending pages that stop short of the list's end leave its tail
  // unsorted: "bytes" still counts every matching file once.
  for (bool asc : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.query) + (asc ? " asc" : " desc"));
      json got = h.json(h.get(std::string("/api/files?sort=size&dir=") + (asc ? "asc" : "desc") + c.query));
      EXPECT_EQ(got["files"].size(), c.count);
      EXPECT_EQ(got["total"], 1500);
      EXPECT_EQ(got["bytes"], 1500 * 1499 / 2);
      if (c.count) {
        EXPECT_EQ(got["files"][0]["size"], asc ? c.firstSize : 1499 - c.firstSize);
      } else {
        EXPECT_TRUE(got["files"].is_array());
      }
    }
}

}  // namespace
}  // namespace apptest
