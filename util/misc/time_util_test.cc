/*
 * Checks the time strings and the parsing against one fixed instant. The fixture sets the zone to
 * UTC before each test, since the code under test works in local time and the expected texts would
 * otherwise depend on the machine.
 */
#include "util/misc/time_util.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>

namespace tarvex::util::misc {
namespace {

class TimeUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // localtime_r need not reread TZ by itself, so the change is applied explicitly.
    tzset();
  }
  // 21 March 2019, 13:45:07 UTC.
  static constexpr int64_t kT = 1553175907LL * 1000000 + 123456;
};

TEST_F(TimeUtilTest, FixedFormats) {
  EXPECT_EQ(TimeString(kT), "13:45:07 03/21/2019");
  EXPECT_EQ(TimeStringForSorting(kT), "2019/03/21 13:45:07");
  EXPECT_EQ(TimeString(kT, "%Y%m%d-%H%M%S"), "20190321-134507");
  EXPECT_EQ(NowGlogTimeString().size(), 15u);
  // The current time varies, so the length is checked: 10 for the date, 1 for T, 8 for the time
  // and 1 for Z.
  EXPECT_EQ(NowRfc3339TimeString().size(), 20u);
  EXPECT_EQ(NowRfc3339TimeString().back(), 'Z');
}

TEST_F(TimeUtilTest, DeltaStrings) {
  // Spans are cut to whole seconds: 61500000 us is 61 s, shown as 1 min 1 s, and 3665 s is 3600 +
  // 60 + 5.
  struct Case {
    int64_t delta;
    std::string span;
  } cases[] = {
      {0, "0 us"},
      {999999, "0 us"},
      {61500000, "1 min 1 s"},
      {3665LL * 1000000, "1 hours 1 min 5 s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeDeltaString(kT, kT + c.delta), c.span + " (since 13:45:07 03/21/2019)");
  }
  EXPECT_EQ(TimeDeltaString(kT, kT + 1000000, "%Y"), "1 s (since 2019)");
}

TEST_F(TimeUtilTest, EpochFromTimestamp) {
  const char* fmt = "%Y-%m-%dT%H:%M:%SZ";
  EXPECT_EQ(GetEpochFromTimestamp(fmt, std::string("2019-03-21T13:45:07Z")), 1553175907);
  // A space stands where the format demands a T, so parsing fails.
  EXPECT_EQ(GetEpochFromTimestamp(fmt, std::string("2019-03-21 13:45:07")), -1);
  EXPECT_EQ(GetEpochFromTimestamp(fmt, std::string("")), -1);
  EXPECT_EQ(GetEpochFromTimestamp(fmt, static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(ConvertTimestampFormat("2019-03-21T13:45:07Z", fmt, "%d/%m/%Y %H.%M"),
            "21/03/2019 13.45");
  EXPECT_EQ(ConvertTimestampFormat("garbage", fmt, "%Y"), "");
}

TEST_F(TimeUtilTest, EmptyFormattedTimeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The failed CHECK prints its expression, which contains the name matched here.
  EXPECT_DEATH(TimeString(kT, ""), "strftime");
}

}  // namespace
}  // namespace tarvex::util::misc
