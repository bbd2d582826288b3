#include "ostrel/base/utils.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "util/misc/icu_date.h"

#define FLAG(type, name, default_value, help) DEFINE_##type(name, default_value, help);
#include "ostrel/base/utils_flags.def"
#undef FLAG

namespace tarvex::ostrel {

std::string UriEncode(const std::string& text, bool encode_slash) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '~' || c == '-' || c == '.';
    if (unreserved || (c == '/' && !encode_slash)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace tarvex::ostrel

namespace tarvex::ostrel {

namespace {

constexpr int64_t kNoCarry = -2;

int64_t CalendarUsecs(const icu::Calendar& cal) {
  return util::misc::ICUDate().GetTimeMSecs(cal) * 1000;
}

}  // namespace

std::map<int64_t, int64_t> GetBWLimitsInTimeWindow(
    const configs::ClusterConfigProto::BandwidthLimit* limit, int64_t start_usecs,
    int64_t end_usecs) {
  const int64_t default_rate =
      limit && limit->has_rate_limit_bytes_per_sec() ? limit->rate_limit_bytes_per_sec() : -1;
  std::map<int64_t, int64_t> limits = {{end_usecs, default_rate}};
  if (!limit || limit->bw_change_windows_vec_size() == 0) return limits;

  const util::misc::ICUDate icu_date;
  std::string zone = limit->timezone();
  if (!icu_date.IsValidTimezone(zone)) {
    LOG(ERROR) << "Unknown time zone " << zone << " of a bandwidth limit; reading it as UTC";
    zone = "UTC";
  }
  const auto start_cal = icu_date.CreateGregorianCalendar(zone);
  UErrorCode status = U_ZERO_ERROR;
  start_cal->setTime(static_cast<UDate>(start_usecs / 1000.0), status);
  CHECK(U_SUCCESS(status));
  const int today = start_cal->get(UCAL_DAY_OF_WEEK, status);
  CHECK(U_SUCCESS(status));

  for (const auto& window : limit->bw_change_windows_vec()) {
    std::vector<int> days;
    if (window.day_of_week_vec_size() == 0) {
      for (int d = 1; d <= 7; ++d) days.push_back(d);
      days.push_back(today + 7);
    } else {
      for (int d : window.day_of_week_vec()) {
        days.push_back(d + 1);
        if (d + 1 == today) days.push_back(d + 8);
      }
    }
    const int64_t rate =
        window.has_rate_limit_bytes_per_sec() ? window.rate_limit_bytes_per_sec() : -1;
    for (int day : days) {
      int offset = day - today;
      if (offset < 0) offset += 7;
      std::unique_ptr<icu::Calendar> cal(start_cal->clone());
      cal->add(UCAL_DATE, offset, status);
      CHECK(U_SUCCESS(status));
      cal->set(UCAL_HOUR_OF_DAY, window.from_hour());
      cal->set(UCAL_MINUTE, window.from_minutes());
      cal->set(UCAL_SECOND, 0);
      const int64_t window_start = CalendarUsecs(*cal);
      cal->set(UCAL_HOUR_OF_DAY, window.to_hour());
      cal->set(UCAL_MINUTE, window.to_minutes() + 1);
      cal->set(UCAL_SECOND, 0);
      const int64_t window_end = CalendarUsecs(*cal);
      const int64_t s = std::max(start_usecs, window_start);
      const int64_t e = std::min(end_usecs, window_end);
      if (e <= s) continue;

      int64_t carry = kNoCarry;
      auto first = limits.lower_bound(s);
      if (first != limits.end()) {
        if (first->first == s) {
          ++first;
        } else {
          carry = first->second;
        }
      }
      limits.erase(first, limits.upper_bound(e));
      if (carry != kNoCarry) limits.emplace(s, carry);
      limits.emplace(e - 1, rate);
    }
  }
  if (VLOG_IS_ON(2)) {
    std::string text = "Updated Limits...";
    for (const auto& [t, r] : limits) {
      text += "\n" + icu_date.TimestampUsecsToString(t, zone) + " -> " + std::to_string(r);
    }
    VLOG(2) << text;
  }
  return limits;
}

}  // namespace tarvex::ostrel
