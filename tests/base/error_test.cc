/*
 * Tests base::Error, whose Wrap puts a context in front of a cause while keeping its kind and any
 * attached view. Also tests base::Result, where TRY_ASSIGN returns early with the error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace base {
namespace {

TEST(Error, WrapKeepsCauseAndKind) {
  Error e = Error::Wrap("reading the MFT", Error::Wrap("sector 5", Cancelled()));
  EXPECT_EQ(e.text(), "reading the MFT: sector 5: context canceled");
  EXPECT_TRUE(IsCancelled(e));
  EXPECT_FALSE(IsEof(e));
  EXPECT_TRUE(IsEof(Error::Wrap("x", Eof())));
  EXPECT_FALSE(Error());
}

TEST(Error, ViewFoundThroughChain) {
  Error v = Error::FromView({"busy", "Files are being recovered", "Wait.", ""});
  Error w = Error::Wrap("outer", v);
  ASSERT_NE(w.view(), nullptr);
  EXPECT_EQ(w.view()->code, "busy");
  // The text of a view error is its third field, not its code.
  EXPECT_EQ(v.text(), "Wait.");
}

Result<int> Half(int x) {
  if (x % 2) return Error("odd");
  return x / 2;
}
Result<int> Quarter(int x) {
  // Quarter(6) gets 3 from the first Half, then the second Half fails with "odd".
  TRY_ASSIGN(int h, Half(x));
  return Half(h);
}

TEST(Result, TryPropagates) {
  EXPECT_EQ(*Quarter(8), 2);
  EXPECT_EQ(Quarter(6).error().text(), "odd");
}

}  // namespace
}  // namespace base
