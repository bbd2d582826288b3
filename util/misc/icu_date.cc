/*
 * Converts between date text, time stamps and ICU calendars in named time zones. One
 * SimpleDateFormat, built in the constructor, does both the parsing and the formatting. Time
 * stamps in microseconds become a GregorianCalendar in the wanted zone, which CalendarToString
 * then prints; GetTimeMSecs turns text or a calendar back into milliseconds. ICU reports an
 * unrecognised zone through a placeholder object and not through null, so the zone methods test
 * for it with IsUnknown and then abort, log or return false.
 */
#include "util/misc/icu_date.h"

#include <cmath>

#include <glog/logging.h>
#include <unicode/gregocal.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

namespace tarvex::util::misc {

namespace {

icu::UnicodeString U(const std::string& s) { return icu::UnicodeString::fromUTF8(s); }

std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// createTimeZone answers an unrecognised id with a zone that carries this reserved id and behaves
// as GMT, so comparing ids is the way to notice it.
bool IsUnknown(const icu::TimeZone& tz) {
  icu::UnicodeString id;
  tz.getID(id);
  return id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

}  // namespace

ICUDate::ICUDate() : ICUDate(kDefaultPattern) {}

ICUDate::ICUDate(const std::string& pattern) : ICUDate(pattern, icu::Locale::getDefault()) {}

ICUDate::ICUDate(const std::string& pattern, const icu::Locale& locale) {
  // ICU calls do nothing when handed a status that already holds a failure, so each status starts
  // at U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  format_ = std::make_shared<icu::SimpleDateFormat>(U(pattern), locale, status);
  CHECK(U_SUCCESS(status));
}

int64_t ICUDate::GetTimeMSecs(const std::string& text) const {
  icu::ParsePosition pos(0);
  const UDate date = format_->parse(U(text), pos);
  // The error index stays -1 on success. Parsing may stop before the end of the text, so trailing
  // characters are not reported here.
  if (pos.getErrorIndex() != -1) return -1;
  return static_cast<int64_t>(std::llround(date));
}

int64_t ICUDate::GetTimeMSecs(const icu::Calendar& calendar) const {
  UErrorCode status = U_ZERO_ERROR;
  const UDate ms = calendar.getTime(status);
  if (U_FAILURE(status)) LOG(FATAL) << "Invalid date specified: " << CalendarToString(calendar);
  return static_cast<int64_t>(ms);
}

int64_t ICUDate::GetTimeSecs(const icu::Calendar& calendar) const {
  // Division truncates toward zero: 1553175907250 gives 1553175907, and -1500 gives -1.
  return GetTimeMSecs(calendar) / 1000;
}

std::shared_ptr<icu::TimeZone> ICUDate::CreateTimezoneObj(const std::string& zone_id,
                                                          bool check_known) const {
  std::shared_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(U(zone_id)));
  if (check_known) {
    CHECK(!IsUnknown(*tz)) << "tz_unicode_string != UCAL_UNKNOWN_ZONE_ID " << zone_id;
  }
  return tz;
}

bool ICUDate::IsValidTimezone(const std::string& zone_id) const {
  return !IsUnknown(*CreateTimezoneObj(zone_id, false));
}

int32_t ICUDate::GetUTCOffset(const std::string& text) const {
  // The zone asked is the process's default; the text supplies just the date.
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createDefault());
  icu::ParsePosition pos(0);
  const UDate date = format_->parse(U(text), pos);
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  tz->getOffset(date, true, raw, dst, status);
  CHECK(U_SUCCESS(status)) << "Status: " << status << ", Time: " << text;
  VLOG(1) << "raw : " << raw << ", DST_offset : " << dst;
  // Both parts are in milliseconds. New York in summer has raw -18000000 and dst 3600000, which
  // gives -14400 seconds.
  return (raw + dst) / 1000;
}

int32_t ICUDate::GetUTCOffset(int64_t msecs, const std::string& zone_id) const {
  // Passing false keeps an unknown zone from aborting, so that it can be logged and answered with
  // 0, the same value that GMT gives.
  auto tz = CreateTimezoneObj(zone_id, false);
  if (IsUnknown(*tz)) {
    LOG(ERROR) << "Invalid timezone " << zone_id;
    return 0;
  }
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  tz->getOffset(static_cast<UDate>(msecs), true, raw, dst, status);
  CHECK(U_SUCCESS(status)) << "Status: " << status << ", Time: " << msecs;
  VLOG(2) << "raw : " << raw << ", DST_offset : " << dst;
  return (raw + dst) / 1000;
}

std::shared_ptr<icu::Calendar> ICUDate::CreateGregorianCalendar(const std::string& zone_id) const {
  // A raw pointer because the GregorianCalendar constructor below adopts the zone; a smart pointer
  // here would free it twice.
  icu::TimeZone* tz = icu::TimeZone::createTimeZone(U(zone_id));
  if (IsUnknown(*tz)) {
    delete tz;
    LOG(FATAL) << "Check failed: tz_unicode_string != UCAL_UNKNOWN_ZONE_ID " << zone_id;
  }
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_shared<icu::GregorianCalendar>(tz, status);
  CHECK(U_SUCCESS(status));
  return cal;
}

std::shared_ptr<icu::Calendar> ICUDate::CreateGregorianCalendar(int64_t usecs,
                                                                const std::string& zone_id) const {
  auto cal = CreateGregorianCalendar(zone_id);
  UErrorCode status = U_ZERO_ERROR;
  // Whole milliseconds only, truncated toward zero: 1553175907250123 becomes 1553175907250 and
  // -1500 becomes -1.
  cal->setTime(static_cast<UDate>(usecs / 1000), status);
  CHECK(U_SUCCESS(status)) << usecs;
  return cal;
}

std::string ICUDate::CalendarToString(const icu::Calendar& calendar) const {
  icu::UnicodeString out;
  icu::FieldPosition pos(icu::FieldPosition::DONT_CARE);
  // ICU takes the calendar by non-const reference, hence the cast. The text shows the calendar's
  // own zone, not that of the format.
  format_->format(const_cast<icu::Calendar&>(calendar), out, pos);
  return Utf8(out);
}

std::string ICUDate::TimestampUsecsToString(int64_t usecs, const std::string& zone_id) const {
  return CalendarToString(*CreateGregorianCalendar(usecs, zone_id));
}

std::string ICUDate::TimestampUsecsToString(int64_t usecs) const {
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  tz->getID(id);
  // The default zone travels by id, so a default that ICU reports as unknown ends in the fatal
  // check of CreateGregorianCalendar.
  return TimestampUsecsToString(usecs, Utf8(id));
}

std::string ICUDate::TimestampUsecsToGMTString(int64_t usecs) const {
  return TimestampUsecsToString(usecs, "Etc/GMT");
}

int64_t ICUDate::GetTimeUsecsAfterYears(int64_t now_usecs, int32_t years) const {
  // Zero is refused as well as negative times.
  CHECK(now_usecs > 0);
  auto cal = CreateGregorianCalendar(now_usecs, "Etc/GMT");
  UErrorCode status = U_ZERO_ERROR;
  // Adds calendar years, not multiples of 365 days; a day missing in the target year is pulled
  // back, so 29 February becomes 28 February. Working in GMT keeps daylight changes out of the
  // result.
  cal->add(UCAL_YEAR, years, status);
  CHECK(U_SUCCESS(status));
  return GetTimeMSecs(*cal) * 1000;
}

}  // namespace tarvex::util::misc
