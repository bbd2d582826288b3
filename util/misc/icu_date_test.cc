/*
 * Checks ICUDate with fixed instants and zones, so the expected values do not depend on the host's
 * default zone or on the current time. The cases cover text to milliseconds and back, zone offsets
 * across daylight changes, adding years, and the conditions that abort the process.
 */
#include "util/misc/icu_date.h"

#include <gtest/gtest.h>

#include "testing/base/log_capture.h"

namespace tarvex::util::misc {
namespace {

TEST(ICUDateTest, ParseAndFormatInZones) {
  ICUDate date("yyyy-MM-dd HH:mm:ss.SSS ZZZZZ");
  // The first two texts name one instant, as 19:15 at +05:30 is 13:45 in UTC. The last two both
  // give -1: once as a real time, one millisecond before the epoch, and once as the sign of text
  // that does not parse.
  struct Case {
    std::string text;
    int64_t msecs;
  } cases[] = {
      {"2019-03-21 13:45:07.250 Z", 1553175907250},
      {"2019-03-21 19:15:07.250 +05:30", 1553175907250},
      {"1970-01-01 00:00:00.000 Z", 0},
      {"1969-12-31 23:59:59.999 Z", -1},
      {"not a date", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(date.GetTimeMSecs(c.text), c.msecs) << c.text;

  EXPECT_EQ(date.TimestampUsecsToString(1553175907250123, "Asia/Kolkata"),
            "2019-03-21 19:15:07.250 +05:30");
  EXPECT_EQ(date.TimestampUsecsToGMTString(1553175907250123), "2019-03-21 13:45:07.250 Z");
  // -1500 usecs is -1 ms: the last millisecond before the epoch.
  EXPECT_EQ(date.TimestampUsecsToGMTString(-1500), "1969-12-31 23:59:59.999 Z");
  auto cal = date.CreateGregorianCalendar(1553175907250123, "America/New_York");
  // The calendar's zone affects how it prints, not the instant it holds.
  EXPECT_EQ(date.GetTimeMSecs(*cal), 1553175907250);
  EXPECT_EQ(date.GetTimeSecs(*cal), 1553175907);
}

TEST(ICUDateTest, ZonesAndOffsets) {
  ICUDate date;
  EXPECT_TRUE(date.IsValidTimezone("Etc/GMT"));
  EXPECT_TRUE(date.IsValidTimezone("Europe/Paris"));
  EXPECT_FALSE(date.IsValidTimezone("Mars/Base"));
  // 5.5 hours times 3600 is 19800 seconds.
  EXPECT_EQ(date.GetUTCOffset(1553175907000, "Asia/Kolkata"), 19800);
  // New York: daylight time in July, standard time in January.
  EXPECT_EQ(date.GetUTCOffset(1562000000000, "America/New_York"), -4 * 3600);
  EXPECT_EQ(date.GetUTCOffset(1547000000000, "America/New_York"), -5 * 3600);
  // Must exist before the call whose message it is to catch.
  testing::LogCapture logs;
  EXPECT_EQ(date.GetUTCOffset(0, "Mars/Base"), 0);
  EXPECT_NE(logs.text().find("Invalid timezone Mars/Base"), std::string::npos);
  EXPECT_EQ(date.CreateTimezoneObj("Mars/Base", false)->getRawOffset(), 0);
}

TEST(ICUDateTest, YearsLater) {
  ICUDate date;
  // 1500 microseconds shrink to 1 millisecond, so the result ends in 1000 after the 365 days of
  // 1970.
  EXPECT_EQ(date.GetTimeUsecsAfterYears(1500, 1), 365LL * 86400 * 1000000 + 1000);
  // 29 February 2020 plus one year is 28 February 2021.
  const int64_t leap = 1582934400LL * 1000000;  // 2020-02-29T00:00:00Z
  // The two times differ by 31536000 seconds, exactly 365 days.
  EXPECT_EQ(date.GetTimeUsecsAfterYears(leap, 1), 1614470400LL * 1000000);
}

TEST(ICUDateDeathTest, UnknownZoneAndBadTimeAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ICUDate date;
  EXPECT_DEATH(date.GetTimeUsecsAfterYears(0, 1), "now_usecs > 0");
  // This message and the one from CreateTimezoneObj are written separately but must contain the
  // same text to match.
  EXPECT_DEATH(date.CreateGregorianCalendar("Mars/Base"),
               "tz_unicode_string != UCAL_UNKNOWN_ZONE_ID Mars/Base");
  EXPECT_DEATH(date.CreateTimezoneObj("Mars/Base", true),
               "tz_unicode_string != UCAL_UNKNOWN_ZONE_ID Mars/Base");
}

}  // namespace
}  // namespace tarvex::util::misc
