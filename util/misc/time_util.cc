/*
 * Formats microsecond times as local time text and parses text back into epoch seconds. The
 * display functions differ in their format and all end in the first TimeString, while parsing goes
 * through a zeroed struct tm. Failure is handled in two ways: text that does not parse gives -1 or
 * an empty string, but a time that cannot be formatted for display aborts the process.
 */
#include "util/misc/time_util.h"

#include <time.h>

#include <cstring>
#include <iomanip>
#include <sstream>

#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"

namespace tarvex::util::misc {

std::string TimeString(int64_t usecs, const char* format) {
  const time_t secs = static_cast<time_t>(static_cast<uint64_t>(usecs) / 1000000);
  struct tm tm_time;
  localtime_r(&secs, &tm_time);
  char time_buf[100];
  // strftime returns 0 when the result does not fit in the 100 bytes, and also when it is empty,
  // so an empty format aborts here.
  CHECK(strftime(time_buf, sizeof(time_buf), format, &tm_time) != 0U);
  return time_buf;
}

std::string TimeString(int64_t usecs) { return TimeString(usecs, "%T %m/%d/%Y"); }

std::string TimeStringForSorting(int64_t usecs) { return TimeString(usecs, "%Y/%m/%d %T"); }

std::string TimeDeltaString(int64_t start_usecs, int64_t end_usecs, const char* format) {
  // Cuts the span to whole seconds: 61500000 becomes 61000000, and 999999 becomes 0.
  const int64_t span = (end_usecs - start_usecs) / 1000000 * 1000000;
  return StringPrintf("%s (since %s)", WallTime::UsecsToReadableString(span).c_str(),
                      TimeString(start_usecs, format).c_str());
}

std::string TimeDeltaString(int64_t start_usecs, int64_t end_usecs) {
  return TimeDeltaString(start_usecs, end_usecs, "%T %m/%d/%Y");
}

namespace {
std::string NowString(const char* format) {
  const time_t retval = time(nullptr);
  PCHECK(retval >= 0);
  return TimeString(static_cast<int64_t>(retval) * 1000000, format);
}
}  // namespace

std::string NowGlogTimeString() { return NowString("%Y%m%d-%H%M%S"); }

std::string NowRfc3339TimeString() { return NowString("%Y-%m-%dT%H-%M-%SZ"); }

int64_t GetEpochFromTimestamp(const std::string& format, const std::string& timestamp) {
  struct tm tm_time;
  std::memset(&tm_time, 0, sizeof(tm_time));
  std::istringstream in(timestamp);
  in >> std::get_time(&tm_time, format.c_str());
  if (in.fail()) return -1;
  return mktime(&tm_time);
}

int64_t GetEpochFromTimestamp(const std::string& format, const char* timestamp) {
  // A std::string must not be built from a null pointer, so null is answered before the
  // conversion.
  if (!timestamp) return -1;
  return GetEpochFromTimestamp(format, std::string(timestamp));
}

std::string ConvertTimestampFormat(const std::string& timestamp, const std::string& in_format,
                                   const std::string& out_format) {
  struct tm tm_time;
  std::memset(&tm_time, 0, sizeof(tm_time));
  // The parsed fields go straight into strftime without a time zone conversion, so hour 13 stays
  // 13.
  if (!strptime(timestamp.c_str(), in_format.c_str(), &tm_time)) return std::string();
  char buf[100];
  if (strftime(buf, sizeof(buf), out_format.c_str(), &tm_time) == 0) return std::string();
  return buf;
}

}  // namespace tarvex::util::misc
