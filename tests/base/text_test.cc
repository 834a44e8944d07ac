#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

TEST(Text, HoldsBytesComparesAndShares) {
  Text empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty, "");
  EXPECT_TRUE(Text("").empty());  // an empty text allocates nothing

  std::string withNul("a\0b", 3);
  Text t(withNul);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t, withNul);
  EXPECT_NE(t, "a");

  Text copy = t;
  EXPECT_EQ(copy.data(), t.data());  // copies share the one buffer
  copy = "other";
  EXPECT_EQ(t, withNul);  // assigning gives the copy its own text
  EXPECT_LT(Text("abc"), Text("abd"));
  EXPECT_EQ(Text("dir") + "\\" + Text("name"), "dir\\name");
  EXPECT_EQ("x" + Text("y"), "xy");
  EXPECT_EQ(sizeof(Text), sizeof(void*));
}

// Copies made and dropped on several threads free the buffer exactly once
// (the sanitizer build catches a double free or a leak).
TEST(Text, SharedAcrossThreads) {
  Text t(std::string(100, 'x'));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++)
    threads.emplace_back([t] {
      for (int k = 0; k < 10000; k++) {
        Text c = t;
        Text m = std::move(c);
        (void)m;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(t.size(), 100u);
}

}  // namespace
}  // namespace base
