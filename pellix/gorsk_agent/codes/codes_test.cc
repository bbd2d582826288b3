#include "pellix/gorsk_agent/codes/codes.h"

#include <gtest/gtest.h>

namespace pellix::gorsk_agent::codes {
namespace {

TEST(CodesTest, ErrorValuesCompareByIdentity) {
  InitCodes();
  EXPECT_EQ(ErrMorvaneApiRetry().Message(), "morvane: api retry");
  EXPECT_EQ(ErrMorvaneApiUnsupported().Message(), "morvane: api unsupported");
  EXPECT_EQ(ErrMorvaneApiInternal().Message(), "morvane: internal error");
  EXPECT_TRUE(Is(ErrMorvaneApiRetry(), ErrMorvaneApiRetry()));
  EXPECT_FALSE(Is(util::errors::Error::New("morvane: api retry"), ErrMorvaneApiRetry()));
  EXPECT_FALSE(Is(ErrMorvaneApiInternal(), ErrMorvaneApiRetry()));
  EXPECT_TRUE(Is(util::errors::Error::Wrap(ErrMorvaneApiRetry(), "call failed"), ErrMorvaneApiRetry()));
  EXPECT_FALSE(Is(util::errors::Error(), ErrMorvaneApiRetry()));
}

}  // namespace
}  // namespace pellix::gorsk_agent::codes
