/*
 * Checks the retry rule, the text forms, the errno conversion and the fatal check of the
 * tenant-gateway error in one test.
 */
#include "trevan/base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarvex::trevan {
namespace {

TEST(TrevanErrorTest, RetryRulesNamesAndErrno) {
  // Walks the whole number range, so a type added to the retryable array without a change here
  // fails the test.
  for (int t = 0; t <= ErrorProto::Type_MAX; ++t) {
    const auto type = static_cast<Error::Type>(t);
    const bool retryable = type == Error::kRetry || type == Error::kTimeout ||
                           type == Error::kTransportError || type == Error::kTrevanDisconnected;
    EXPECT_EQ(Error::IsRetryable(type), retryable) << t;
  }
  EXPECT_EQ(Error::kRetryableErrorArray[0].type(), Error::kRetry);
  EXPECT_EQ(Error::kRetryableErrorArray[3].type(), Error::kTrevanDisconnected);
  EXPECT_EQ(Error::ToString(40), "");
  EXPECT_STREQ(Error::ToStaticCString(28), "kTrevanDisconnected");
  EXPECT_EQ(Error(Error::kTimeout, "no reply").ToString(), "[kTimeout]: no reply");
  // A message can carry a type number that has no name; the text form then keeps its brackets, but
  // empty.
  ErrorProto odd;
  odd.set_type(40);
  odd.set_error_detail("x");
  EXPECT_EQ(Error(odd).ToString(), "[]: x");
  EXPECT_EQ(Error(Error::kNoError, "x").ToString(), "kNoError");
  errno = 13;
  const Error e = Error::FromErrno(Error::kInvalid, "mkdir");
  EXPECT_EQ(e.type(), Error::kInvalid);
  EXPECT_EQ(e.error_detail(), "mkdir failure. errno code: 13");
  errno = 0;
  const Error none = Error::FromErrno(Error::kInvalid, "mkdir");
  EXPECT_EQ(none.type(), Error::kNoError);
  // The type is left unset here, unlike in an error built with kNoError, where the field is
  // present.
  EXPECT_FALSE(none.proto().has_type());
  // The pattern is a regular expression, so the literal parentheses and brackets are escaped.
  EXPECT_DEATH(Error(Error::kStale, "s").CheckOk(), "Check failed: type\\(\\) == kNoError \\[kStale\\]: s");
}

}  // namespace
}  // namespace tarvex::trevan
