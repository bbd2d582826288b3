// Time stamps as readable dates, seconds as hours, minutes and seconds, and
// durations in the compact unit notation (Y M D h m s, 30-day months and
// 360-day years).
#ifndef QUELBY_SERVER_UTILS_TIME_UTILS_H_
#define QUELBY_SERVER_UTILS_TIME_UTILS_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/errors/error.h"

namespace quelby::server::utils {

// Milliseconds since the epoch as a broken-down time in the local zone.
std::tm ConvertToTimeObj(int64_t msecs);
int64_t GetCurrentTimeMsecs();

// Milliseconds since the epoch in the local time zone, in the date form of
// RFC 850 ("Thursday, 04-Mar-21 05:06:07 UTC"); no value is an error.
std::pair<std::string, util::errors::Error> ConvertTimeStampToHumanReadableTimeFormat(const int64_t* timeStampMsecs);
// The same of seconds (times 1000) and of microseconds (divided by 1000,
// cut toward zero).
std::pair<std::string, util::errors::Error> ConvertSecsTimeStampToTimeFormat(const int64_t* timeStampSecs);
std::pair<std::string, util::errors::Error> ConvertUsecsTimeStampToTimeFormat(const int64_t* timeStampUsecs);

// "1 Hour 2 Minutes 5 Seconds " (each part only when above 0, each ending
// in a blank); "Computing..." when no part is above 0.
std::pair<std::string, util::errors::Error> ConvertSecsToReadableFormat(const int64_t* secs);

std::optional<int64_t> ConvertMsecsToUsecs(const int64_t* msecs);

// "1D, 1h, 1m, 1s", or with humanReadable "1 day, 1 hour, 1 minute, 1 second";
// empty below one second, none for a negative duration.
std::optional<std::string> ConvertDurationNanosecsToString(int64_t nanosecs, bool humanReadable);
// The inverse: digits and a unit letter, repeated ("1h30m", "30m1D"); "0"
// alone is 0.
std::pair<int64_t, util::errors::Error> ParseDurationToNanosecs(const std::string& s);

// The number in the leading decimal digits of s and the rest of s; an error
// when it does not fit a signed 64-bit integer.
struct LeadingInt {
  int64_t value = 0;
  std::string_view rest;
  util::errors::Error err;
};
LeadingInt leadingInt(std::string_view s);

}  // namespace quelby::server::utils

#endif  // QUELBY_SERVER_UTILS_TIME_UTILS_H_
