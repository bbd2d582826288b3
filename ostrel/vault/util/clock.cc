/*
 * Keeps one process-wide clock and converts between times, GMT text and epoch seconds. The first
 * Instance() picks the kind of clock from the text SetMock stored, and that choice then holds for
 * the process. A mock clock stands still at a nanosecond count until Reset stores another. Parsing
 * and formatting go through timegm and gmtime_r, so the local time zone plays no part.
 */
#include "ostrel/vault/util/clock.h"

#include <glog/logging.h>

#include <ctime>
#include <mutex>

namespace tarvex::ostrel::vault::util {

std::string& Clock::mock_start_time_() {
  static std::string* text = new std::string();
  return *text;
}

namespace {
std::once_flag g_clock_once;
std::shared_ptr<Clock> g_clock;
}  // namespace

void Clock::SetMock(const std::string& start_time) { mock_start_time_() = start_time; }

std::shared_ptr<Clock> Clock::Instance() {
  std::call_once(g_clock_once, [] {
    if (!mock_start_time_().empty()) {
      g_clock = std::make_shared<MockClock>(mock_start_time_());
    } else {
      g_clock = std::make_shared<SystemClock>();
    }
  });
  return g_clock;
}

SystemClock::SystemClock() { LOG(INFO) << "creating SystemClock"; }

MockClock::MockClock(const std::string& start_time) {
  LOG(INFO) << "creating MockClock starting at " << start_time;
  Reset(start_time);
}

void MockClock::Reset(TimePoint time_point) {
  if (VLOG_IS_ON(5)) {
    const time_t secs = std::chrono::system_clock::to_time_t(time_point);
    struct tm tm_time;
    char text[32] = "";
    if (gmtime_r(&secs, &tm_time) != nullptr) asctime_r(&tm_time, text);
    VLOG(5) << "resetting mock clock to: " << secs << ": " << text;
  }
  now_nsecs_.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(time_point.time_since_epoch()).count());
}

void MockClock::Reset(const std::string& time) {
  VerifyParsableTime(time);
  // Zeroed because strptime fills only the fields it reads. It stops after the seconds, so the
  // fraction in "12:00:00,5+0000" is dropped.
  struct tm tm_time = {};
  strptime(time.c_str(), "%Y-%m-%dT%H:%M:%S", &tm_time);
  Reset(std::chrono::system_clock::from_time_t(timegm(&tm_time)));
}

// Creates the process clock if there is none yet, so a call before SetMock settles on the system
// clock.
std::shared_ptr<MockClock> MockClock::Instance() {
  return std::dynamic_pointer_cast<MockClock>(Clock::Instance());
}

void VerifyParsableTime(const std::string& time) {
  // The size test comes first: for a shorter text size() - 4 would wrap around and compare would
  // throw.
  CHECK(time.size() >= 4 && time.compare(time.size() - 4, 4, "0000") == 0)
      << "only GMT can be parsed correctly, got " << time;
}

std::string GetNowGMTTimestampAsString(const char* format) {
  const time_t time = std::chrono::system_clock::to_time_t(Clock::Instance()->Now());
  struct tm timestamp;
  CHECK(gmtime_r(&time, &timestamp));
  char formatted_string[256];
  CHECK(strftime(formatted_string, sizeof(formatted_string), format, &timestamp));
  return formatted_string;
}

}  // namespace tarvex::ostrel::vault::util

namespace tarvex::ostrel::vault::util {

int64_t ParseUTCTimeString(const std::string& text) {
  struct tm tm_time = {};
  strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm_time);
  return timegm(&tm_time);
}

int64_t ParseRFC1123StringToSecs(const std::string& text) {
  struct tm tm_time = {};
  // timegm ignores the weekday, so only the date and time fields decide the result.
  strptime(text.c_str(), "%A, %d %b %Y %H:%M:%S", &tm_time);
  return timegm(&tm_time);
}

std::string ConvertTimestampToUTCString(int64_t timestamp_usecs, const char* format) {
  // The division cuts toward zero: 1999999 gives second 1, and -1 gives second 0.
  const time_t time_t_time = timestamp_usecs / 1000000;
  struct tm tm_time = {};
  CHECK(gmtime_r(&time_t_time, &tm_time));
  char time_buf[100];
  const size_t n = strftime(time_buf, sizeof(time_buf), format, &tm_time);
  CHECK_NE(n, 0U) << "strftime(time_buf, sizeof(time_buf), format, &tm_time) != 0U";
  return std::string(time_buf, n);
}

}  // namespace tarvex::ostrel::vault::util
