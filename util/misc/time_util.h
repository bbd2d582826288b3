// Human-readable local time strings and timestamp parsing. Times are
// microseconds since the epoch.
#pragma once

#include <cstdint>
#include <string>

namespace tarvex::util::misc {

std::string TimeString(int64_t usecs, const char* format);
std::string TimeString(int64_t usecs);  // "%T %m/%d/%Y"
std::string TimeStringForSorting(int64_t usecs);  // "%Y/%m/%d %T"
// "<span> (since <start>)".
std::string TimeDeltaString(int64_t start_usecs, int64_t end_usecs);
std::string TimeDeltaString(int64_t start_usecs, int64_t end_usecs, const char* format);
std::string NowGlogTimeString();
std::string NowRfc3339TimeString();
// Epoch seconds of 'timestamp' read as local time; -1 when it does not parse.
int64_t GetEpochFromTimestamp(const std::string& format, const std::string& timestamp);
int64_t GetEpochFromTimestamp(const std::string& format, const char* timestamp);
// Empty text when 'timestamp' does not match 'in_format'.
std::string ConvertTimestampFormat(const std::string& timestamp, const std::string& in_format,
                                   const std::string& out_format);

}  // namespace tarvex::util::misc
