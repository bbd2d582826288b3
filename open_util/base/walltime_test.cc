/*
 * Exercises time rendering, parsing, sleeping and the clocks, mostly against one fixed instant so
 * that the wanted texts do not depend on when the tests run. Rendering and parsing are tested
 * apart and then as a round trip. Tests that need daylight-saving rules run under a fixture that
 * switches the process to a known zone and restores the old one. The clock tests use loose bounds,
 * except for the minimum sleep and the order of monotonic readings.
 */
#include "open_util/base/walltime.h"

#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/base/monotonic_time.h"

DECLARE_bool(monotonic_time_extra_check);

namespace tarvex {
namespace {

constexpr int64_t kSec = WallTime::kNumUsecsInSec;

// The 61-second and 90061-second cases print two or more large units, so their 5 ms and 1 us
// remainders are left out. The negative case is the text of the magnitude behind "- ".
TEST(WallTimeTest, DurationTable) {
  struct Case {
    int64_t usecs;
    std::string want;
  } cases[] = {
      {0, "0 us"},
      {999, "999 us"},
      {1500250, "1 s 500 ms 250 us"},
      {-1500000, "- 1 s 500 ms"},
      {61 * kSec + 5000, "1 min 1 s"},
      {3 * WallTime::kNumUsecsInHour + 2000, "3 hours 2 ms"},
      {90061000001, "1 days 1 hours 1 min 1 s"},
      {WallTime::kNumUsecsInDay, "1 days"},
      {2000, "2 ms"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WallTime::UsecsToReadableString(c.usecs), c.want) << c.usecs;
  }
  EXPECT_EQ(WallTime::UsecsToReadableString(5, true, false, false,
                                            WallTime::kLocalTimeZone, true),
            "5 &mu;s");
}

// An offset of -5 h 30 min moves 05:06:07 back to 23:36:07, so the date must change to the
// previous day as well.
TEST(WallTimeTest, PointInTimeWithOffset) {
  // 2021-03-04 05:06:07 UTC.
  const int64_t t = 1614834367 * kSec;
  struct Case {
    int64_t usecs;
    bool date, zone;
    int32_t offset;
    std::string want;
  } cases[] = {
      {t, true, true, 0, "2021/03/04-05:06:07-GMT+0000"},
      {t + 120000, true, true, 0, "2021/03/04-05:06:07.120-GMT+0000"},
      {t + 120001, true, false, 0, "2021/03/04-05:06:07.120001"},
      {t, false, false, 3600, "06:06:07"},
      {t, true, true, -5 * 3600 - 1800, "2021/03/03-23:36:07-GMT-0530"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WallTime::UsecsToReadableString(c.usecs, false, c.date, c.zone,
                                              c.offset),
              c.want);
  }
}

// The zone is part of each text, so every offset must lead back to the same instant. Adding 1 us
// gives ".000001", whose leading zeros must not turn it into milliseconds.
TEST(WallTimeTest, ParseReadsBackRendering) {
  const int64_t base = 1614834367 * kSec;
  for (int64_t v : {base, base + 120000, base + 1, base + 999999,
                    int64_t{0}}) {
    for (int32_t offset : {0, 3600, -19800, WallTime::kLocalTimeZone}) {
      const std::string s =
          WallTime::UsecsToReadableString(v, false, true, true, offset);
      EXPECT_EQ(WallTime::ParseFromString(s), v) << s;
    }
  }
}

// The fraction's digit count selects its unit, so ".5" adds 5000 us while ".1234" adds 1234 us. A
// seventh digit, a bare dot and text after the zone are all malformed.
TEST(WallTimeTest, ParseFractionsAndMalformed) {
  const int64_t base = WallTime::ParseFromString("2021/03/04-05:06:07-GMT+0000");
  EXPECT_EQ(base, 1614834367 * kSec);
  struct Case {
    std::string text;
    int64_t want;
  } cases[] = {
      {"2021/03/04-05:06:07.5-GMT+0000", base + 5000},
      {"2021/03/04-05:06:07.123-GMT+0000", base + 123000},
      {"2021/03/04-05:06:07.1234-GMT+0000", base + 1234},
      {"2021/03/04-05:06:07.123456-GMT+0000", base + 123456},
      {"2021/03/04-05:06:07.1234567-GMT+0000", -1},
      {"2021/03/04-05:06:07.", -1},
      {"2021/03/04-05:06:07.x", -1},
      {"2021/03/04-05:06:07-GMT+0000 junk", -1},
      {"2021/03/04-05:06:07-GMT+0100", base - 3600 * kSec},
      {"not a time", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WallTime::ParseFromString(c.text), c.want) << c.text;
  }
}

class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // Remembers whether the variable existed at all, because restoring an unset variable as an
    // empty one would not be the same state.
    had_tz_ = tz != nullptr;
    // Copied into a string because the setenv call below may invalidate the pointer from getenv.
    if (had_tz_) old_tz_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take up the changed variable; TearDown needs the same call after
    // restoring it.
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(TimeZoneTest, ZonelessStampUsesOffsetInForceAtThatTime) {
  // Berlin is at +0100 in January and +0200 in July, whatever today is.
  EXPECT_EQ(WallTime::ParseFromString("2021/01/15-12:00:00"),
            WallTime::ParseFromString("2021/01/15-12:00:00-GMT+0100"));
  EXPECT_EQ(WallTime::ParseFromString("2021/07/15-12:00:00"),
            WallTime::ParseFromString("2021/07/15-12:00:00-GMT+0200"));
}

TEST_F(TimeZoneTest, TimeOnlyMeansTodayLocal) {
  const int64_t parsed = WallTime::ParseFromString("12:30:00");
  // Stops here on the error value -1, which would make the comparisons below misleading.
  ASSERT_GT(parsed, 0);
  EXPECT_EQ(WallTime::UsecsToReadableString(parsed, false, false, false),
            "12:30:00");
  const int64_t now = WallTime::NowUsecs();
  // Half past twelve is near the middle of the local day, so it is well within a day of the
  // current time.
  EXPECT_LT(std::abs(parsed - now), WallTime::kNumUsecsInDay);
}

TEST(WallTimeTest, ClocksAndSleep) {
  const int64_t a = WallTime::NowUsecs();
  WallTime::SleepMsecs(0);
  WallTime::SleepMsecs(2);
  const int64_t b = WallTime::NowUsecs();
  // A sleep of 2 ms must take at least 2000 us; there is no upper bound because the scheduler may
  // wake the thread late.
  EXPECT_GE(b - a, 2000);
  EXPECT_LT(std::abs(WallTime::ApproxNowUsecs() - b), kSec);
  EXPECT_EQ(SilenceUnusedWarning(), 0);
  const int64_t m = MonotonicTime::NowUsecs();
  EXPECT_LT(std::abs(ApproxMonotonicTime::NowUsecs() - m), kSec);
}

TEST(MonotonicTimeTest, ExtraCheckNeverGoesBackAcrossThreads) {
  // Set before the threads start and cleared after they are joined, so no thread reads the flag
  // while it changes.
  FLAGS_monotonic_time_extra_check = true;
  std::mutex mu;
  int64_t last = 0;
  bool went_back = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        // The lock fixes the order in which values are handed out.
        std::lock_guard<std::mutex> l(mu);
        const int64_t v = MonotonicTime::Now().time_since_epoch().count();
        // Equal readings are allowed; only a smaller one counts as going back.
        if (v < last) went_back = true;
        last = v;
      }
    });
  }
  // After the joins, the result can be read without the lock.
  for (auto& t : threads) t.join();
  FLAGS_monotonic_time_extra_check = false;
  EXPECT_FALSE(went_back);
}

}  // namespace
}  // namespace tarvex
