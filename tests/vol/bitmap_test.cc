/*
 * Checks the cluster bitmap's UsedIn, Used and FreeRuns against a plain rule applied one cluster
 * at a time. Cluster c is free only if it lies in [First, First + Clusters) and its bit is clear,
 * lowest bit first in each byte of Bits. Fixed cases pin the edges, and random maps compare the
 * fast answers with the reference.
 */
#include "vol/bitmap.h"

#include <gtest/gtest.h>

#include <random>

namespace vol {
namespace {

// The rules spelled out one cluster at a time, to check the fast paths.
bool refUsed(const Bitmap& m, int64_t c) {
  int64_t x = c - m.First;
  // Anything before First, at or past Clusters, or beyond the stored bytes counts as used. Bit x %
  // 8 of byte x / 8 holds cluster First + x.
  if (x < 0 || x >= m.Clusters || size_t(x / 8) >= m.Bits.size()) return true;
  return (m.Bits[size_t(x / 8)] >> (x % 8)) & 1;
}

std::vector<std::pair<int64_t, int64_t>> runsOf(const Bitmap& m) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  m.FreeRuns([&](int64_t f, int64_t n) {
    runs.push_back({f, n});
    return true;
  });
  return runs;
}

std::vector<std::pair<int64_t, int64_t>> refRuns(const Bitmap& m) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  for (int64_t c = m.First; c < m.First + m.Clusters; c++) {
    if (refUsed(m, c)) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == c)
      runs.back().second++;
    else
      runs.push_back({c, 1});
  }
  return runs;
}

TEST(Bitmap, UsedInCountsClustersOutsideTheMapAsUsed) {
  Bitmap m;
  // Clusters 2-9 are free and 10-21 used. The top four bits of the last byte would be clusters
  // 22-25, which lie past Clusters.
  m.Bits = {0x00, 0xff, 0x0f};
  m.First = 2;
  m.Clusters = 20;  // the last byte is half outside
  struct Case {
    const char* name;
    int64_t c, n, want;
  };
  // Over 0-29, 2 before First, 12 used inside and 8 past the end make 22. The huge request loses
  // only the 8 free clusters 2-9.
  const Case cases[] = {
      {"free byte", 2, 8, 0},
      {"used byte", 10, 8, 8},
      {"mixed byte inside", 18, 2, 2},
      {"before First", 0, 2, 2},
      {"straddling First", 0, 10, 2},
      {"beyond Clusters", 22, 5, 5},
      {"whole map and more", 0, 30, 2 + 12 + 8},
      {"empty", 5, 0, 0},
      {"huge request", 2, int64_t(1) << 50, (int64_t(1) << 50) - 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.UsedIn(c.c, c.n), c.want);
  }
  EXPECT_TRUE(m.Used(1));
  EXPECT_FALSE(m.Used(2));
  EXPECT_TRUE(m.Used(22));
}

TEST(Bitmap, FreeRunsEdges) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bits;
    int64_t first, clusters;
    std::vector<std::pair<int64_t, int64_t>> want;
  };
  // For {0xf0, 0x00, 0x01}, byte 0 frees 0-3, byte 1 frees 8-15, and bit 0 of byte 2 splits off
  // 17-23. Set bits past Clusters change nothing, since those clusters are used anyway.
  const Case cases[] = {
      {"all free, ends exactly at Clusters in a partial byte", {0x00, 0x00}, 2, 12, {{2, 12}}},
      {"all used", {0xff, 0xff}, 0, 16, {}},
      {"runs across whole and partial bytes", {0xf0, 0x00, 0x01}, 0, 24, {{0, 4}, {8, 8}, {17, 7}}},
      {"map shorter than Clusters", {0x00}, 0, 100, {{0, 8}}},
      {"last byte partly beyond Clusters with used bits there", {0x00, 0xf0}, 0, 12, {{0, 12}}},
      {"no clusters", {0x00}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap m;
    m.Bits = c.bits;
    m.First = c.first;
    m.Clusters = c.clusters;
    EXPECT_EQ(runsOf(m), c.want);
  }
}

TEST(Bitmap, FreeRunsStopsWhenTheCallbackSaysSo) {
  Bitmap m;
  // 0x0f leaves three free runs (4-7, 12-15, 20-23), so a single call shows the walk stopped at
  // the first false.
  m.Bits = {0x0f, 0x0f, 0x0f};
  m.Clusters = 24;
  int calls = 0;
  m.FreeRuns([&](int64_t, int64_t) {
    calls++;
    return false;
  });
  EXPECT_EQ(calls, 1);
}

TEST(Bitmap, FastPathsAgreeWithTheClusterRules) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    Bitmap m;
    size_t bytes = rng() % 12;
    for (size_t i = 0; i < bytes; i++) {
      int pick = rng() % 4;  // favour whole free and whole used bytes
      m.Bits.push_back(pick == 0 ? 0x00 : pick == 1 ? 0xff : uint8_t(rng()));
    }
    m.First = rng() % 3;
    // Clusters often exceeds the eight bits per stored byte, and queries run from 10 before
    // cluster 0 to past the end, so the out-of-map rules are exercised.
    m.Clusters = int64_t(rng() % 100);
    SCOPED_TRACE(round);
    ASSERT_EQ(runsOf(m), refRuns(m));
    for (int q = 0; q < 20; q++) {
      int64_t c = int64_t(rng() % 120) - 10, n = int64_t(rng() % 40);
      int64_t want = 0;
      for (int64_t i = 0; i < n; i++) want += refUsed(m, c + i);
      ASSERT_EQ(m.UsedIn(c, n), want) << "c=" << c << " n=" << n;
    }
  }
}

}  // namespace
}  // namespace vol
