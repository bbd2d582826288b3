/*
 * Converts timestamps and durations between integers and text. Timestamps in seconds or
 * microseconds are scaled to milliseconds and then share one formatter, which prints local time.
 * Durations use one unit table in both directions: formatting divides by its entries, parsing
 * multiplies by them. Bad input is reported through an Error or an empty optional.
 */
#include "quelby/server/utils/time_utils.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <vector>

namespace quelby::server::utils {

using util::errors::Error;

namespace {

// Products and sums that wrap as Go's int64 does.
int64_t WrapMul(int64_t a, int64_t b) {
  // Signed overflow is undefined in C++, while unsigned arithmetic wraps modulo 2^64, hence the
  // detour through uint64_t.
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

struct Unit {
  char letter;
  int64_t nanos;
  const char* word;
};

// Largest first.
const std::vector<Unit>& Units() {
  // A month is 30 days and a year 12 such months, so 360 days. The order matters: formatting takes
  // as many of each unit as fit and leaves the remainder to the smaller ones.
  static const std::vector<Unit> kUnits = {
      {'Y', 31104000000000000LL, "year"}, {'M', 2592000000000000LL, "month"}, {'D', 86400000000000LL, "day"},
      {'h', 3600000000000LL, "hour"},     {'m', 60000000000LL, "minute"},      {'s', 1000000000LL, "second"},
  };
  return kUnits;
}

// Accepts exactly one letter and minds its case: "M" is a month, "m" a minute, and "ms" is
// unknown. The pointer leads into the static table, so it stays valid.
const Unit* FindUnit(std::string_view u) {
  if (u.size() != 1) return nullptr;
  for (const Unit& x : Units())
    if (x.letter == u[0]) return &x;
  return nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The result is in the process's local time zone. For -1500 the division gives -1 and the negative
// remainder takes off one more, so the second is -2.
std::tm ConvertToTimeObj(int64_t msecs) {
  // Whole seconds, rounded toward the past as a point in time is.
  std::time_t secs = static_cast<std::time_t>(msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

int64_t GetCurrentTimeMsecs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::pair<std::string, Error> ConvertTimeStampToHumanReadableTimeFormat(const int64_t* timeStampMsecs) {
  if (timeStampMsecs == nullptr) return {"", Error::New("Input timestamp cannot be nil.")};
  std::tm tm = ConvertToTimeObj(*timeStampMsecs);
  // Fixed English names, because strftime's own day and month names follow the process locale.
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char zone[64] = {};
  std::strftime(zone, sizeof zone, "%Z", &tm);
  char buf[128];
  // tm_year counts from 1900, so 2024 is 124 and prints as 24. Adding 100 keeps earlier years in
  // range: 1899 is -1 and prints as 99.
  std::snprintf(buf, sizeof buf, "%s, %02d-%s-%02d %02d:%02d:%02d %s", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], ((tm.tm_year % 100) + 100) % 100, tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
  return {buf, Error()};
}

std::pair<std::string, Error> ConvertSecsTimeStampToTimeFormat(const int64_t* timeStampSecs) {
  if (timeStampSecs == nullptr) return {"", Error::New("Input timestamp cannot be nil.")};
  int64_t ms = WrapMul(*timeStampSecs, 1000);
  return ConvertTimeStampToHumanReadableTimeFormat(&ms);
}

std::pair<std::string, Error> ConvertUsecsTimeStampToTimeFormat(const int64_t* timeStampUsecs) {
  if (timeStampUsecs == nullptr) return {"", Error::New("Input timestamp cannot be nil.")};
  int64_t ms = *timeStampUsecs / 1000;
  return ConvertTimeStampToHumanReadableTimeFormat(&ms);
}

// Parts that are not positive are skipped, so zero and negative input both give "Computing...".
// Each part ends with a space, including the last: 3661 gives "1 Hour 1 Minutes 1 Seconds ".
std::pair<std::string, Error> ConvertSecsToReadableFormat(const int64_t* secs) {
  if (secs == nullptr) return {"", Error::New("Input seconds cannot be nil.")};
  int64_t s = *secs;
  int64_t hours = s / 3600;
  int64_t minutes = (s % 3600) / 60;
  int64_t seconds = s % 60;
  std::string out;
  if (hours > 0) out += std::to_string(hours) + " Hour ";
  if (minutes > 0) out += std::to_string(minutes) + " Minutes ";
  if (seconds > 0) out += std::to_string(seconds) + " Seconds ";
  if (out.empty()) out = "Computing...";
  return {out, Error()};
}

std::optional<int64_t> ConvertMsecsToUsecs(const int64_t* msecs) {
  if (msecs == nullptr) return std::nullopt;
  return WrapMul(*msecs, 1000);
}

// Negative input gives nullopt, while anything from zero to just under a second gives an empty
// string, as fractions of a second are dropped. 90000000000 becomes "1m, 30s", or "1 minute, 30
// seconds" in the readable form.
std::optional<std::string> ConvertDurationNanosecsToString(int64_t nanosecs, bool humanReadable) {
  if (nanosecs < 0) return std::nullopt;
  std::string out;
  for (const Unit& u : Units()) {
    int64_t count = nanosecs / u.nanos;
    nanosecs %= u.nanos;
    if (count == 0) continue;
    if (!out.empty()) out += ", ";
    if (humanReadable) {
      out += std::to_string(count) + " " + u.word + (count > 1 ? "s" : "");
    } else {
      out += std::to_string(count) + u.letter;
    }
  }
  return out;
}

// Text without a leading digit is no error here: the value is 0 and rest is the whole input, so
// the caller must check for a digit first.
LeadingInt leadingInt(std::string_view s) {
  LeadingInt r;
  size_t i = 0;
  uint64_t x = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // Tested before multiplying, so x * 10 plus a digit cannot wrap the uint64_t. The second test
    // below catches the last digit, as when 922337203685477580 is followed by an 8.
    if (x > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / 10) {
      r.err = Error::New("Bad [0-9]*");
      return r;
    }
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      r.err = Error::New("Bad [0-9]*");
      return r;
    }
  }
  r.value = static_cast<int64_t>(x);
  r.rest = s.substr(i);
  return r;
}

// Reads number and unit pairs and adds them up, in any order and with repeats: "1h30m" is
// 5400000000000. Signs and fractions are refused, and "0" is the one number allowed without a
// unit.
std::pair<int64_t, Error> ParseDurationToNanosecs(const std::string& s) {
  if (s == "0") return {0, Error()};
  if (s.empty()) return {0, Error::New("Invalid duration " + s)};
  std::string_view rest = s;
  int64_t sum = 0;
  while (!rest.empty()) {
    // The number: at least one digit.
    if (!IsDigit(rest[0])) return {0, Error::New("Invalid duration " + s)};
    LeadingInt n = leadingInt(rest);
    if (n.err) return {0, Error::New("Invalid duration " + s)};
    rest = n.rest;
    size_t end = 0;
    while (end < rest.size() && !IsDigit(rest[end])) ++end;
    // The unit is everything up to the next digit, spaces included, so "1h 30m" fails on the unit
    // "h ".
    std::string_view unit = rest.substr(0, end);
    rest = rest.substr(end);
    if (unit.empty()) return {0, Error::New("Missing unit in duration " + s)};
    const Unit* u = FindUnit(unit);
    if (u == nullptr) return {0, Error::New("Unknown unit " + std::string(unit) + " in duration " + s)};
    // Dividing the maximum avoids overflow in the product: 296Y still fits and 297Y is refused.
    // The sum is guarded the same way, by subtracting before adding.
    if (n.value > std::numeric_limits<int64_t>::max() / u->nanos) return {0, Error::New("Invalid Duration " + s)};
    int64_t add = n.value * u->nanos;
    if (add > std::numeric_limits<int64_t>::max() - sum) return {0, Error::New("Invalid Duration " + s)};
    sum += add;
  }
  return {sum, Error()};
}

}  // namespace quelby::server::utils
