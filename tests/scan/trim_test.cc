// The TRIM check: good files whose sampled blocks read back as zeros are
// downgraded; nothing is downgraded without zeros actually read.
#include <gtest/gtest.h>

#include "fixtures/tools.h"
#include "scan/fake_device.h"
#include "scan/pipeline.h"
#include "scan/scan.h"

namespace {

constexpr int64_t KiB = 1024;

found::File file(const std::string& name, int64_t size, std::vector<found::Extent> ext) {
  found::File f;
  f.Name = name;
  f.Size = size;
  f.Extents = std::move(ext);
  f.Chance = found::Chance::Good;
  f.Source = found::Source::Deleted;
  f.Finish();
  return f;
}

TEST(CheckTrim, RatesBySampledZeros) {
  // 8 MiB of data; the tests below zero chosen blocks of it.
  std::vector<uint8_t> data = fixtures::RandomBytes(8 << 20, 7);
  auto zero = [&](int64_t off, int64_t n) { std::fill_n(data.begin() + off, n, 0); };
  const int64_t M = 1 << 20;
  zero(0, 4 * KiB);                          // photo.jpg: first block erased
  zero(M + 512 * KiB, 4 * KiB);              // archive.zip and scan.tif: middle block erased
  zero(3 * M, 100);                          // small.txt: its 100 bytes erased
  zero(3 * M + 4 * KiB, 63);                 // tiny.txt
  zero(4 * M, 4 * KiB);                      // disk.iso
  zero(5 * M + 96 * KiB, 4 * KiB);           // tail.png: last block erased
  zero(6 * M + 32 * KiB, 32 * KiB);          // split.mp4: its middle, in its second piece
  auto dev = std::make_shared<scantest::FakeDevice>(data);
  dev->bad = {{7 * M, 7 * M + 4 * KiB}};     // unreadable.jpg
  vol::Drive d;
  d.Media = "SSD";
  scan::Scan s(d, dev, {}, nullptr);

  found::File partialAlready = file("old.jpg", 64 * KiB, {{0, 64 * KiB}});
  partialAlready.Chance = found::Chance::Partial;
  struct Case {
    found::File f;
    std::string chance;
    std::string note;
  };
  const std::string lost = "Already erased by the SSD (TRIM): its data is gone.";
  const std::string partly = "Part of it was already erased by the SSD (TRIM): it will probably not open.";
  std::vector<Case> cases = {
      {file("photo.jpg", 100 * KiB, {{0, 100 * KiB}}), "lost", lost},
      {file("archive.zip", M, {{M, M}}), "partial", partly},
      {file("scan.tif", M, {{M, M}}), "good", ""},  // pictures that may hold runs of zeros
      {file("small.txt", 100, {{3 * M, 100}}), "lost", lost},
      {file("tiny.txt", 63, {{3 * M + 4 * KiB, 63}}), "good", ""},  // too small to judge
      {file("disk.iso", M, {{4 * M, M}}), "good", ""},  // may begin with zeros
      {file("tail.png", 100 * KiB, {{5 * M, 100 * KiB}}), "partial", partly},
      {file("split.mp4", 128 * KiB, {{2 * M, 16 * KiB}, {6 * M, 112 * KiB}}), "partial", partly},
      {file("unreadable.jpg", 100 * KiB, {{7 * M, 100 * KiB}}), "good", ""},
      {file("notes.txt", 100 * KiB, {{M, 100 * KiB}}), "good", ""},  // not dense: first block only
      {file("hole.jpg", 100 * KiB, {{-1, 4 * KiB}, {0, 96 * KiB}}), "good", ""},
      {partialAlready, "partial", ""},
  };
  std::vector<found::File> files;
  for (auto& c : cases) files.push_back(c.f);
  std::stop_source never;
  ASSERT_TRUE(scan::checkTrim(s, never.get_token(), files));
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].f.Name);
    EXPECT_EQ(found::TextOf(files[i].Chance), cases[i].chance);
    EXPECT_EQ(files[i].Note, cases[i].note);
  }
}

TEST(CheckTrim, StopsWhenCancelled) {
  auto dev = std::make_shared<vol::MemDevice>(std::vector<uint8_t>(1 << 20));
  scan::Scan s({}, dev, {}, nullptr);
  std::vector<found::File> files(600, file("a.jpg", 100, {{0, 100}}));
  std::stop_source stopped;
  stopped.request_stop();
  base::Status st = scan::checkTrim(s, stopped.get_token(), files);
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::IsCancelled(st.error()));
  EXPECT_EQ(found::TextOf(files[0].Chance), "good");
}

TEST(Dense, WhichFilesAZeroBlockBetrays) {
  struct Case {
    const char* name;
    bool want;
  };
  for (Case c : {Case{"a.jpg", true}, Case{"a.mp3", true}, Case{"a.mp4", true}, Case{"a.zip", true},
                 Case{"a.docx", true}, Case{"a.pdf", true}, Case{"a.epub", true}, Case{"a.tif", false},
                 Case{"a.wav", false}, Case{"a.avi", false}, Case{"a.bmp", false}, Case{"a.tar", false},
                 Case{"a.txt", false}, Case{"a.exe", false}, Case{"a.doc", false}}) {
    EXPECT_EQ(scan::dense(file(c.name, 1, {})), c.want) << c.name;
  }
}

}  // namespace
