// The time parameter's parsers, in a library of their own: the parameter
// layer uses them and the output layer depends on the parameter layer.
#include "quelby/cli/utils/template_utils.h"

#include "util/record/text.h"

namespace quelby::cli::utils {

using util::errors::Error;

namespace {

bool Digits(const std::string& s, size_t* i, size_t min, size_t max, int* out) {
  size_t start = *i;
  int v = 0;
  while (*i < s.size() && *i - start < max && s[*i] >= '0' && s[*i] <= '9') v = v * 10 + (s[(*i)++] - '0');
  *out = v;
  return *i - start >= min;
}

bool Literal(const std::string& s, size_t* i, char c) {
  if (*i >= s.size() || s[*i] != c) return false;
  ++*i;
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

// Go's time.Parse with the layout "2006-01-02T15:04": four-digit year,
// two-digit month, day and minute, one- or two-digit hour, every field in
// range (no February 30).
std::pair<std::optional<int64_t>, Error> ParseTimeMsecsFromString(const std::string& s) {
  if (s.empty()) return {std::nullopt, Error::New("Time is not specified.")};
  auto bad = [&s]() -> std::pair<std::optional<int64_t>, Error> {
    return {std::nullopt, Error::New(record::GoSprintf("Unable to parse the input time: %s.", {s}))};
  };
  size_t i = 0;
  int year, month, day, hour, minute;
  if (!Digits(s, &i, 4, 4, &year) || !Literal(s, &i, '-') || !Digits(s, &i, 2, 2, &month) ||
      !Literal(s, &i, '-') || !Digits(s, &i, 2, 2, &day) || !Literal(s, &i, 'T') ||
      !Digits(s, &i, 1, 2, &hour) || !Literal(s, &i, ':') || !Digits(s, &i, 2, 2, &minute) || i != s.size())
    return bad();
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || hour > 23 || minute > 59) return bad();
  if (day < 1 || day > kDays[month - 1] + (month == 2 && leap)) return bad();
  int64_t secs = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60;
  return {secs * 1000, Error()};
}

std::pair<std::optional<TimePoint>, Error> ParseTimeFromString(const std::string& s) {
  auto [ms, err] = ParseTimeMsecsFromString(s);
  if (err) return {std::nullopt, err};
  return {TimePoint(std::chrono::milliseconds(*ms)), Error()};
}

}  // namespace quelby::cli::utils
