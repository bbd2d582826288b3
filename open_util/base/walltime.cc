/*
 * Converts microsecond counts to text and back, and sleeps through signals. Rendering removes the
 * sign first and then hands a non-negative value to either the duration or the point-in-time
 * formatter. Parsing works in the other direction: it takes the fraction out, adds today's date if
 * none is given, and lets the presence of a zone decide between local and UTC conversion. A
 * start-up check also guards the precision of the coarse clocks.
 */
#include "open_util/base/walltime.h"

#include <cerrno>
#include <cstdlib>

#include <glog/raw_logging.h>

#include "open_util/base/string_util.h"

namespace tarvex {

namespace {

// Hot paths rely on the coarse clocks being at most 10 ms coarse.
int CheckClockResolution() {
  struct timespec res;
  RAW_CHECK(!clock_getres(CLOCK_MONOTONIC_COARSE, &res),
            "Error getting clock resolution");
  RAW_CHECK(!res.tv_sec, "Unexpected clock resolution.");
  RAW_CHECK(res.tv_nsec <= 10000000, "Unexpected clock resolution.");
  RAW_CHECK(!clock_getres(CLOCK_REALTIME_COARSE, &res),
            "Error getting clock resolution");
  RAW_CHECK(!res.tv_sec, "Unexpected clock resolution.");
  RAW_CHECK(res.tv_nsec <= 10000000, "Unexpected clock resolution.");
  return 0;
}

// Initialising this constant runs the check before main. Raw checks suit that stage because they
// do not depend on the logging library being initialised.
const int clock_resolution_checked = CheckClockResolution();

std::string LStrip(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\n' || s[b] == '\r' ||
                          s[b] == '\t' || s[b] == '\v')) {
    ++b;
  }
  return s.substr(b);
}

// Milliseconds and microseconds appear only if at most one larger unit was printed. So 3 hours and
// 2000 us give "3 hours 2 ms", but 61 s and 5000 us give "1 min 1 s". Zero prints no larger unit
// and falls through to "0 us".
std::string DurationString(int64_t v, bool html_units) {
  const char* const us_word = html_units ? " &mu;s" : " us";
  std::string out;
  int units = 0;
  const struct {
    int64_t size;
    const char* word;
  } kUnits[] = {{WallTime::kNumUsecsInDay, " days"},
                {WallTime::kNumUsecsInHour, " hours"},
                {WallTime::kNumUsecsInMinute, " min"},
                {WallTime::kNumUsecsInSec, " s"}};
  int64_t rest = v;
  for (const auto& unit : kUnits) {
    const int64_t count = rest / unit.size;
    rest %= unit.size;
    if (count != 0) {
      StringPrintf(&out, " %ld%s", count, unit.word);
      ++units;
    }
  }
  if (units <= 1) {
    const int64_t msecs = rest / 1000;
    const int64_t usecs = rest % 1000;
    if (msecs > 0) {
      StringPrintf(&out, " %ld ms", msecs);
      if (usecs > 0) StringPrintf(&out, " %ld%s", usecs, us_word);
    } else if (rest > 0 || units == 0) {
      StringPrintf(&out, " %ld%s", rest, us_word);
    }
  }
  // Every piece is written with a leading space, so the first one has to go.
  return LStrip(out);
}

std::string PointInTimeString(int64_t v, bool with_date, bool with_zone,
                              int32_t zone_offset_secs) {
  time_t seconds = v / WallTime::kNumUsecsInSec;
  struct tm tm;
  memset(&tm, 0, sizeof(tm));
  if (zone_offset_secs == WallTime::kLocalTimeZone) {
    localtime_r(&seconds, &tm);
  } else {
    seconds += zone_offset_secs;
    gmtime_r(&seconds, &tm);
    // gmtime_r sets the offset field to zero, so the requested offset must be stored afterwards
    // for %z to print it. The shift itself was already added to the seconds.
    tm.tm_gmtoff = zone_offset_secs;
  }
  const std::string format = std::string(with_date ? "%Y/%m/%d-" : "") + "%T";
  char buf[80];
  CHECK_NE(strftime(buf, sizeof(buf), format.c_str(), &tm), 0U);
  std::string out(buf);
  const int64_t sub = v % WallTime::kNumUsecsInSec;
  if (sub != 0) {
    // The fraction has either three or six digits, the widths ParseFromString reads back as
    // milliseconds and microseconds.
    if (sub % 1000 != 0) {
      StringPrintf(&out, ".%06ld", sub);
    } else {
      StringPrintf(&out, ".%03ld", sub / 1000);
    }
  }
  if (with_zone) {
    CHECK_NE(strftime(buf, sizeof(buf), "-GMT%z", &tm), 0U);
    out += buf;
  }
  return out;
}

}  // namespace

int SilenceUnusedWarning() { return clock_resolution_checked; }

void WallTime::SleepMsecs(int64_t msecs) {
  if (msecs <= 0) return;
  struct timespec req;
  req.tv_sec = msecs / kNumMsecsInSec;
  // The nanosecond field must stay below one second, hence the split: 1500 ms becomes 1 s and
  // 500000000 ns.
  req.tv_nsec = (msecs % kNumMsecsInSec) * 1000000;
  struct timespec rem;
  while (true) {
    const int ret = nanosleep(&req, &rem);
    if (ret == 0) return;
    if (errno == EINTR) {
      // Continues with the time left over, since restarting the full request would lengthen the
      // sleep with each signal.
      req = rem;
      continue;
    }
    CHECK_EQ(ret, 0) << strerror(errno);
  }
}

int64_t WallTime::ParseFromString(const std::string& text) {
  std::string work = text;
  int64_t msecs = 0;
  int64_t usecs = 0;
  const size_t dot = work.rfind('.');
  if (dot != std::string::npos) {
    if (dot + 1 >= work.size() || work[dot + 1] < '0' || work[dot + 1] > '9') {
      return -1;
    }
    size_t digits = 0;
    while (dot + 1 + digits < work.size() && work[dot + 1 + digits] >= '0' &&
           work[dot + 1 + digits] <= '9') {
      ++digits;
    }
    if (digits > 6) return -1;
    const int64_t number = strtoll(work.substr(dot + 1, digits).c_str(),
                                   nullptr, 10);
    // The digits are read as a count, not as a decimal fraction: up to three are milliseconds, so
    // ".5" is 5 ms, and four to six are microseconds, so ".1234" is 1 ms and 234 us.
    if (digits <= 3) {
      msecs = number;
    } else {
      msecs = number / 1000;
      usecs = number % 1000;
    }
    // Only the dot and its digits go; a zone suffix behind them moves up to where the patterns
    // below expect it.
    work.erase(dot, digits + 1);
  }
  const time_t now = time(nullptr);
  struct tm local_tm;
  localtime_r(&now, &local_tm);
  char buf[80];
  if (work.find('/') == std::string::npos) {
    CHECK_NE(strftime(buf, sizeof(buf), "%Y/%m/%d-", &local_tm), 0U);
    work = buf + work;
  }
  struct tm tm;
  memset(&tm, 0, sizeof(tm));
  int64_t seconds;
  if (work.find("-GMT") == std::string::npos) {
    // No zone: the local offset in force at that moment, which differs from
    // today's across a daylight-saving change.
    const char* end = strptime(work.c_str(), "%Y/%m/%d-%T", &tm);
    if (end == nullptr || *end != '\0') return -1;
    // A negative value makes mktime work out whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    seconds = mktime(&tm);
  } else {
    const char* end = strptime(work.c_str(), "%Y/%m/%d-%T-GMT%z", &tm);
    if (end == nullptr || *end != '\0') return -1;
    // The offset is saved and cleared before timegm, which reads the fields as UTC. Subtracting it
    // then gives the real instant: 05:06:07 at +0100 is 04:06:07 UTC.
    const int64_t gmtoff = tm.tm_gmtoff;
    tm.tm_isdst = 0;
    tm.tm_gmtoff = 0;
    seconds = timegm(&tm) - gmtoff;
  }
  return seconds * kNumUsecsInSec + msecs * kNumUsecsInMsec + usecs;
}

std::string WallTime::UsecsToReadableString(int64_t usecs, bool as_duration,
                                            bool with_date, bool with_zone,
                                            int32_t zone_offset_secs,
                                            bool html_units) {
  if (usecs < 0) {
    // Magnitude of the smallest value does not fit; render it one step up.
    const int64_t magnitude = usecs == INT64_MIN ? INT64_MAX : -usecs;
    // The magnitude is never negative, so this recursion goes one level deep.
    return "- " + UsecsToReadableString(magnitude, as_duration, with_date,
                                        with_zone, zone_offset_secs,
                                        html_units);
  }
  if (as_duration) return DurationString(usecs, html_units);
  return PointInTimeString(usecs, with_date, with_zone, zone_offset_secs);
}

}  // namespace tarvex
