/*
 * Checks that a zero time prints as the 1970 epoch.
 */
#include <gtest/gtest.h>

#include "aws/core/utils/DateTime.h"

TEST(DateTime, Placeholder) { EXPECT_EQ(Aws::Utils::DateTime(int64_t{0}).ToGmtString(Aws::Utils::DateFormat::ISO_8601), "1970-01-01T00:00:00Z"); }
