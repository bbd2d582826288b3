#include "util/errors/error.h"

#include <gtest/gtest.h>

namespace util::errors {
namespace {

TEST(ErrorTest, WrapKeepsRootCause) {
  Error root = Error::New("connection refused");
  Error mid = Error::Wrap(root, "dial 10.0.0.1:22");
  Error top = Error::Wrap(mid, "ssh");
  EXPECT_EQ(top.Message(), "ssh: dial 10.0.0.1:22: connection refused");
  EXPECT_EQ(top.Cause().Message(), "connection refused");
  EXPECT_EQ(top.Unwrap().Message(), "dial 10.0.0.1:22: connection refused");
  EXPECT_FALSE(Error::Wrap(Error(), "nothing"));
  EXPECT_TRUE(Error().ok());
  EXPECT_EQ(Error().Message(), "");
}

}  // namespace
}  // namespace util::errors
