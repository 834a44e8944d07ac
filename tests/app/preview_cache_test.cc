// The preview cache: which previews it keeps, in what order they leave, and
// what it remembers about files after their previews have gone.
#include "app/preview_cache.h"

#include <gtest/gtest.h>

#include "preview/preview.h"
#include "scan/scan.h"

namespace app {
namespace {

PreviewCache::PreviewPtr made(std::string status) {
  auto p = std::make_shared<preview::Preview>();
  p->Status = std::move(status);
  return p;
}

TEST(PreviewCache, OldestLeavesFirstAndStatusesStay) {
  scan::Scan s(vol::Drive{}, nullptr, {}, nullptr);
  PreviewCache c(2);
  c.Reset(&s);
  auto first = made("damaged");
  c.Put(&s, 1, first);
  c.Put(&s, 2, made("ok"));
  auto again = made("erased");
  c.Put(&s, 1, again);  // built twice: replaced, but still the oldest
  c.Put(&s, 3, made("ok"));
  EXPECT_EQ(c.Get(&s, 1), nullptr);
  EXPECT_NE(c.Get(&s, 2), nullptr);
  EXPECT_NE(c.Get(&s, 3), nullptr);
  // What the previews found out outlives them.
  EXPECT_EQ(c.Status(1), "erased");
  EXPECT_EQ(c.Status(2), "");

  c.Put(&s, 1, first);  // back in, as the newest: 2 goes
  EXPECT_EQ(c.Get(&s, 1), first);
  EXPECT_EQ(c.Get(&s, 2), nullptr);
}

TEST(PreviewCache, KeepsOnlyTheServedScansPreviews) {
  scan::Scan old(vol::Drive{}, nullptr, {}, nullptr);
  scan::Scan now(vol::Drive{}, nullptr, {}, nullptr);
  PreviewCache c;
  c.Reset(&old);
  c.Put(&old, 1, made("damaged"));
  c.Reset(&now);
  EXPECT_EQ(c.Get(&now, 1), nullptr);
  EXPECT_EQ(c.Status(1), "");
  // A preview of the replaced scan that was still being built is dropped,
  // and the replaced scan is not answered from the new one's previews.
  c.Put(&old, 2, made("damaged"));
  EXPECT_EQ(c.Get(&now, 2), nullptr);
  EXPECT_EQ(c.Status(2), "");
  c.Put(&now, 2, made("ok"));
  EXPECT_EQ(c.Get(&old, 2), nullptr);
  EXPECT_NE(c.Get(&now, 2), nullptr);
  c.Reset(nullptr);  // closed
  EXPECT_EQ(c.Get(&now, 2), nullptr);
}

}  // namespace
}  // namespace app
