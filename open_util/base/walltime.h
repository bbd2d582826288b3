// Wall-clock time in microseconds since the Unix epoch, sleeping, and the
// conversion of time stamps and durations to and from text.

#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <glog/logging.h>

namespace tarvex {

class WallTime {
 public:
  static constexpr int64_t kNumMinutesInHour = 60;
  static constexpr int64_t kNumMinutesInDay = 1440;
  static constexpr int64_t kNumSecsInMinute = 60;
  static constexpr int64_t kNumSecsInHour = 3600;
  static constexpr int64_t kNumSecsInDay = 86400;
  static constexpr int64_t kNumMsecsInSec = 1000;
  static constexpr int64_t kNumMsecsInMinute = 60000;
  static constexpr int64_t kNumMsecsInHour = 3600000;
  static constexpr int64_t kNumMsecsInDay = 86400000;
  static constexpr int64_t kNumUsecsInMsec = 1000;
  static constexpr int64_t kNumUsecsInSec = 1000000;
  static constexpr int64_t kNumUsecsInMinute = 60000000;
  static constexpr int64_t kNumUsecsInHour = 3600000000;
  static constexpr int64_t kNumUsecsInDay = 86400000000;
  static constexpr int64_t kNumNsecsInUsec = 1000;
  static constexpr int64_t kNumDaysInWeek = 7;
  static constexpr int64_t kNumMonthsInYear = 12;

  // Zone offset meaning "the local time zone".
  static constexpr int32_t kLocalTimeZone = -2147483647 - 1;

  // Real-time clock.
  static int64_t NowUsecs() {
    struct timespec tp;
    CHECK_EQ(clock_gettime(CLOCK_REALTIME, &tp), 0) << strerror(errno);
    return tp.tv_sec * kNumUsecsInSec + tp.tv_nsec / kNumNsecsInUsec;
  }

  // Coarse real-time clock (resolution at most 10 ms).
  static int64_t ApproxNowUsecs() {
    struct timespec tp;
    CHECK_EQ(clock_gettime(CLOCK_REALTIME_COARSE, &tp), 0) << strerror(errno);
    return tp.tv_sec * kNumUsecsInSec + tp.tv_nsec / kNumNsecsInUsec;
  }

  // Blocks the calling thread; signals do not shorten the sleep.
  static void SleepMsecs(int64_t msecs);

  // Reads "[YYYY/MM/DD-]HH:MM:SS[.fff|.ffffff][-GMT+hhmm]"; -1 when malformed.
  // Without a date today's local date is used; without a zone the local
  // offset in force at that time.
  static int64_t ParseFromString(const std::string& text);

  // Renders 'usecs' as a duration ("1 s 500 ms") or as a point in time.
  // 'zone_offset_secs' is kLocalTimeZone for local time.
  static std::string UsecsToReadableString(int64_t usecs,
                                           bool as_duration = true,
                                           bool with_date = false,
                                           bool with_zone = false,
                                           int32_t zone_offset_secs =
                                               kLocalTimeZone,
                                           bool html_units = false);
};

// Returns 0; referencing it keeps the clock resolution check in a program.
int SilenceUnusedWarning();

}  // namespace tarvex
