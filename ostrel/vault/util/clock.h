// The process clock of the vault utilities: the system clock, or a settable
// mock clock chosen before the first use, and the GMT time text made from it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvex::ostrel::vault::util {

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  virtual TimePoint Now() const = 0;
  virtual ~Clock() = default;

  // Makes the process clock a mock clock starting at start_time (as
  // "2023-05-01T12:00:00,000+0000"); only before the first Instance().
  static void SetMock(const std::string& start_time);
  // The process clock, created on the first call.
  static std::shared_ptr<Clock> Instance();

 private:
  // Held in a function-local static, so that SetMock works from static
  // initialisers of other units.
  static std::string& mock_start_time_();
};

class SystemClock : public Clock {
 public:
  SystemClock();
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
};

class MockClock : public Clock {
 public:
  explicit MockClock(const std::string& start_time);
  TimePoint Now() const override { return TimePoint(std::chrono::nanoseconds(now_nsecs_.load())); }

  void Reset(TimePoint time_point);
  // Reads "%Y-%m-%dT%H:%M:%S" of a text with a zero zone offset, as UTC.
  void Reset(const std::string& time);

  // The process clock when it is a mock clock, else null.
  static std::shared_ptr<MockClock> Instance();

 private:
  std::atomic<int64_t> now_nsecs_{0};
};

// Ends the process unless the text ends in a zero zone offset ("0000").
void VerifyParsableTime(const std::string& time);

// The process clock's current second, in GMT, formatted by strftime.
std::string GetNowGMTTimestampAsString(const char* format);

// Seconds since the epoch of "%Y-%m-%dT%H:%M:%SZ" (2023-05-01T12:00:00Z),
// read as UTC. A text that does not match gives what its matching prefix
// holds (fields not read are zero).
int64_t ParseUTCTimeString(const std::string& text);
// Seconds since the epoch of an RFC 1123 date ("Mon, 01 May 2023 12:00:00
// GMT"), fields read as UTC; what follows the seconds is not read.
int64_t ParseRFC1123StringToSecs(const std::string& text);
// A time in microseconds since the epoch, cut to whole seconds, in UTC,
// formatted by strftime into at most 99 characters.
std::string ConvertTimestampToUTCString(int64_t timestamp_usecs, const char* format);

}  // namespace tarvex::ostrel::vault::util
