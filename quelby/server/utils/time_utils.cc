#include "quelby/server/utils/time_utils.h"

#include <ctime>

namespace quelby::server::utils {

std::pair<std::string, util::errors::Error> ConvertTimeStampToHumanReadableTimeFormat(const int64_t* timeStampMsecs) {
  if (timeStampMsecs == nullptr) return {"", util::errors::Error::New("Input timestamp cannot be nil.")};
  // Whole seconds, rounded toward the past as a point in time is.
  int64_t ms = *timeStampMsecs;
  std::time_t secs = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  localtime_r(&secs, &tm);
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char zone[64] = {};
  std::strftime(zone, sizeof zone, "%Z", &tm);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s, %02d-%s-%02d %02d:%02d:%02d %s", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], ((tm.tm_year % 100) + 100) % 100, tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
  return {buf, util::errors::Error()};
}

}  // namespace quelby::server::utils
