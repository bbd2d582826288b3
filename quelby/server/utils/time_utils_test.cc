#include "quelby/server/utils/time_utils.h"

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <vector>

#include "gtest/gtest.h"

namespace quelby::server::utils {
namespace {

// Runs with TZ set, restoring it after.
class TimeUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = ::getenv("TZ");
    had_ = tz != nullptr;
    if (had_) saved_ = tz;
  }
  void TearDown() override {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  void Zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(TimeUtilsTest, Rfc850Dates) {
  struct Case {
    const char* tz;
    int64_t ms;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"UTC", 1614834367000, "Thursday, 04-Mar-21 05:06:07 UTC"},
      {"UTC", 1614834367999, "Thursday, 04-Mar-21 05:06:07 UTC"},
      {"UTC", 0, "Thursday, 01-Jan-70 00:00:00 UTC"},
      {"UTC", -1, "Wednesday, 31-Dec-69 23:59:59 UTC"},
      {"EST5EDT,M3.2.0,M11.1.0", 1614834367000, "Thursday, 04-Mar-21 00:06:07 EST"},
      {"EST5EDT,M3.2.0,M11.1.0", 1625375167000, "Sunday, 04-Jul-21 01:06:07 EDT"},
  };
  for (const auto& c : cases) {
    Zone(c.tz);
    EXPECT_EQ(ConvertTimeStampToHumanReadableTimeFormat(&c.ms).first, c.want) << c.tz << " " << c.ms;
  }
  auto [text, err] = ConvertTimeStampToHumanReadableTimeFormat(nullptr);
  EXPECT_EQ(err.Message(), "Input timestamp cannot be nil.");
}


TEST_F(TimeUtilsTest, SecondsAndMicrosecondsAsDates) {
  struct Case {
    const char* tz;
    int64_t value;
    bool usecs;  // else seconds
    std::string want;
  };
  const std::vector<Case> cases = {
      {"UTC", 1614834367, false, "Thursday, 04-Mar-21 05:06:07 UTC"},
      {"UTC", 1614834367123456, true, "Thursday, 04-Mar-21 05:06:07 UTC"},
      // Microseconds are cut toward zero to milliseconds first: -999 us is 0 ms.
      {"UTC", -999, true, "Thursday, 01-Jan-70 00:00:00 UTC"},
      {"UTC", -1000, true, "Wednesday, 31-Dec-69 23:59:59 UTC"},
      {"IST-5:30", 1614834367, false, "Thursday, 04-Mar-21 10:36:07 IST"},
      {"IST-5:30", 1614834367000000, true, "Thursday, 04-Mar-21 10:36:07 IST"},
  };
  for (const auto& c : cases) {
    Zone(c.tz);
    auto got = c.usecs ? ConvertUsecsTimeStampToTimeFormat(&c.value) : ConvertSecsTimeStampToTimeFormat(&c.value);
    EXPECT_FALSE(got.second) << c.value;
    EXPECT_EQ(got.first, c.want) << c.tz << " " << c.value;
  }
  // 1,500 microseconds and 1 millisecond are the same point.
  Zone("IST-5:30");
  int64_t us = 1500, ms = 1;
  EXPECT_EQ(ConvertUsecsTimeStampToTimeFormat(&us).first, ConvertTimeStampToHumanReadableTimeFormat(&ms).first);
  EXPECT_EQ(ConvertSecsTimeStampToTimeFormat(nullptr).second.Message(), "Input timestamp cannot be nil.");
  EXPECT_EQ(ConvertUsecsTimeStampToTimeFormat(nullptr).second.Message(), "Input timestamp cannot be nil.");
}

TEST(TimeUtils, SecondsAsHoursMinutesSeconds) {
  struct Case {
    int64_t secs;
    std::string want;
  } cases[] = {
      {3725, "1 Hour 2 Minutes 5 Seconds "},
      {60, "1 Minutes "},
      {7200, "2 Hour "},
      {3601, "1 Hour 1 Seconds "},
      {1, "1 Seconds "},
      {0, "Computing..."},
      {-3725, "Computing..."},
  };
  for (const auto& c : cases) {
    auto [text, err] = ConvertSecsToReadableFormat(&c.secs);
    EXPECT_FALSE(err);
    EXPECT_EQ(text, c.want) << c.secs;
  }
  EXPECT_EQ(ConvertSecsToReadableFormat(nullptr).second.Message(), "Input seconds cannot be nil.");
  int64_t ms = 7;
  EXPECT_EQ(ConvertMsecsToUsecs(&ms), 7000);
  EXPECT_EQ(ConvertMsecsToUsecs(nullptr), std::nullopt);
}

TEST(TimeUtils, CurrentTimeIsInMilliseconds) {
  int64_t before = static_cast<int64_t>(::time(nullptr)) * 1000;
  int64_t now = GetCurrentTimeMsecs();
  EXPECT_GE(now, before);
  EXPECT_LT(now, before + 60 * 1000);
}

constexpr int64_t kSec = 1000000000;

TEST(Durations, Format) {
  struct Case {
    int64_t nanos;
    std::optional<std::string> compact, words;
  } cases[] = {
      {90061 * kSec, "1D, 1h, 1m, 1s", "1 day, 1 hour, 1 minute, 1 second"},
      {59 * kSec, "59s", "59 seconds"},
      {59 * kSec + kSec - 1, "59s", "59 seconds"},  // below a second is dropped
      {2 * 360 * 86400 * kSec, "2Y", "2 years"},
      {(360 + 30 + 2) * 86400 * kSec + 7200 * kSec, "1Y, 1M, 2D, 2h", "1 year, 1 month, 2 days, 2 hours"},
      {0, "", ""},
      {kSec - 1, "", ""},
      {-1, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertDurationNanosecsToString(c.nanos, false), c.compact) << c.nanos;
    EXPECT_EQ(ConvertDurationNanosecsToString(c.nanos, true), c.words) << c.nanos;
  }
}

TEST(Durations, Parse) {
  struct Case {
    std::string in;
    int64_t want;
    std::string err;
  } cases[] = {
      {"0", 0, ""},
      {"1Y", 31104000000000000LL, ""},
      {"1M", 2592000000000000LL, ""},
      {"1m", 60 * kSec, ""},
      {"1h1h", 7200 * kSec, ""},
      {"30m1D", 86400 * kSec + 1800 * kSec, ""},
      {"007s", 7 * kSec, ""},
      {"296Y", 296 * 31104000000000000LL, ""},
      {"", 0, "Invalid duration "},
      {"5", 0, "Missing unit in duration 5"},
      {"1h5", 0, "Missing unit in duration 1h5"},
      {"1x", 0, "Unknown unit x in duration 1x"},
      {"1.5h", 0, "Unknown unit . in duration 1.5h"},
      {"1 h", 0, "Unknown unit  h in duration 1 h"},
      {"1hm", 0, "Unknown unit hm in duration 1hm"},
      {"-5s", 0, "Invalid duration -5s"},
      {"h", 0, "Invalid duration h"},
      {"00", 0, "Missing unit in duration 00"},
      {"300Y", 0, "Invalid Duration 300Y"},
      {"296Y296Y", 0, "Invalid Duration 296Y296Y"},
      {"9223372036854775808s", 0, "Invalid duration 9223372036854775808s"},
      {"99999999999999999999s", 0, "Invalid duration 99999999999999999999s"},
  };
  for (const auto& c : cases) {
    auto [n, err] = ParseDurationToNanosecs(c.in);
    EXPECT_EQ(err.Message(), c.err) << c.in;
    if (c.err.empty()) {
      EXPECT_EQ(n, c.want) << c.in;
    }
  }
}

TEST(Durations, LeadingInt) {
  LeadingInt r = leadingInt("922337203685477580712h");
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.err.Message(), "Bad [0-9]*");
  r = leadingInt("9223372036854775807h");
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.value, 9223372036854775807LL);
  EXPECT_EQ(r.rest, "h");
  r = leadingInt("abc");
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.rest, "abc");
}

}  // namespace
}  // namespace quelby::server::utils
