// Checking a placed file's bytes with the validators: whole, cut, with
// foreign bytes inside or after it, and of a format no validator knows.
#include <gtest/gtest.h>

#include "carve/carve.h"
#include "corpus.h"

namespace {

TEST(Check, TellsWholeFilesFromDamagedAndUnknownOnes) {
  std::vector<uint8_t> png = carvetest::CorpusFile("picture.png");
  ASSERT_GT(png.size(), 4096u);
  // Read straight through a cluster of another file: the file's later
  // bytes move back by a cluster and its end is cut off.
  std::vector<uint8_t> mixed(png.begin(), png.begin() + 1024);
  std::vector<uint8_t> noise = fixtures::RandomBytes(512, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), png.begin() + 1024, png.end() - 512);
  std::vector<uint8_t> trailing = png;
  trailing.resize(png.size() + 100, 0);
  // A TIFF whose last value has odd length and no padding byte after it:
  // the zeros that follow must not count as a missing byte.
  std::vector<uint8_t> tif = carvetest::CorpusFile("picture.tif");
  ASSERT_EQ(tif.back(), 0) << "the writer padded its last value";
  tif.pop_back();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t slack;
    carve::Fit want;
  };
  for (const Case& c : {
           Case{"whole", png, 1, carve::Fit::Valid},
           Case{"whole without padding", tif, 1, carve::Fit::Valid},
           Case{"foreign cluster inside", mixed, 512, carve::Fit::Invalid},
           Case{"cut short", std::vector<uint8_t>(png.begin(), png.end() - 600), 512, carve::Fit::Invalid},
           Case{"ends within the slack", trailing, 512, carve::Fit::Valid},
           Case{"ends before the slack", trailing, 100, carve::Fit::Invalid},
           Case{"no signature", fixtures::RandomBytes(5000, 5), 512, carve::Fit::Unknown},
           Case{"too short to tell", std::vector<uint8_t>(png.begin(), png.begin() + 10), 512, carve::Fit::Unknown},
       }) {
    vol::MemDevice dev(c.bytes);
    EXPECT_EQ(carve::Check(dev, int64_t(c.bytes.size()), c.slack), c.want) << c.name;
  }
}

}  // namespace
