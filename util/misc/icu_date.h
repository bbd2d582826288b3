// Date-time text in time zones over the ICU calendar classes. An instance
// belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tarvex::util::misc {

// Parses and prints dates with one pattern and locale fixed at construction. Arguments named usecs
// are microseconds since the epoch, while the GetTime results are in the unit their names give.
// Anything finer than a millisecond is dropped.
class ICUDate {
 public:
  // Has no millisecond field, so text in this pattern is exact only to the second.
  static constexpr const char* kDefaultPattern = "yyyy.MM.dd HH:mm:ss vvvv";

  ICUDate();
  explicit ICUDate(const std::string& pattern);
  ICUDate(const std::string& pattern, const icu::Locale& locale);

  // -1 when the text does not parse.
  int64_t GetTimeMSecs(const std::string& text) const;
  int64_t GetTimeMSecs(const icu::Calendar& calendar) const;
  int64_t GetTimeSecs(const icu::Calendar& calendar) const;
  // With check_known an unknown zone is fatal; without it the caller receives a placeholder zone
  // with offset 0.
  std::shared_ptr<icu::TimeZone> CreateTimezoneObj(const std::string& zone_id,
                                                   bool check_known) const;
  bool IsValidTimezone(const std::string& zone_id) const;
  // Seconds east of UTC.
  int32_t GetUTCOffset(const std::string& text) const;
  // Returns 0 for an unknown zone, so check IsValidTimezone first if that must be told from GMT.
  int32_t GetUTCOffset(int64_t msecs, const std::string& zone_id) const;
  std::shared_ptr<icu::Calendar> CreateGregorianCalendar(const std::string& zone_id) const;
  std::shared_ptr<icu::Calendar> CreateGregorianCalendar(int64_t usecs,
                                                         const std::string& zone_id) const;
  std::string CalendarToString(const icu::Calendar& calendar) const;
  std::string TimestampUsecsToString(int64_t usecs, const std::string& zone_id) const;
  std::string TimestampUsecsToString(int64_t usecs) const;
  std::string TimestampUsecsToGMTString(int64_t usecs) const;
  int64_t GetTimeUsecsAfterYears(int64_t now_usecs, int32_t years) const;

 private:
  // Shared by copies of an ICUDate, and even const methods parse and format through it, so giving
  // each thread a copy does not separate them.
  std::shared_ptr<icu::SimpleDateFormat> format_;
};

}  // namespace tarvex::util::misc
