/*
 * Stores an instant as milliseconds since the epoch plus a flag that tells a set time from an
 * unset one.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace Aws {
namespace Utils {

enum class DateFormat {
  RFC822,           // "Tue, 01 Jan 2019 10:00:00 GMT"
  ISO_8601,         // "2019-01-01T10:00:00Z"
  ISO_8601_BASIC,   // "20190101T100000Z"
  AutoDetect,
};

// A point in time with millisecond precision, UTC.
class DateTime {
 public:
  DateTime() = default;
  // The argument type picks the unit: int64_t{1500} means 1.5 seconds after the epoch, the double
  // 1500.0 means 1500 seconds. A plain int is ambiguous and does not compile.
  explicit DateTime(int64_t millis_since_epoch) : millis_(millis_since_epoch), valid_(true) {}
  explicit DateTime(double seconds_since_epoch);
  DateTime(const std::string& text, DateFormat format);
  explicit DateTime(std::chrono::system_clock::time_point tp);

  static DateTime Now();

  bool WasParseSuccessful() const { return valid_; }
  int64_t Millis() const { return millis_; }
  // Division truncates toward zero: 1999 gives 1, -1500 gives -1.
  int64_t Seconds() const { return millis_ / 1000; }
  double SecondsWithMSPrecision() const { return static_cast<double>(millis_) / 1000.0; }
  std::chrono::system_clock::time_point UnderlyingTimestamp() const;
  std::string ToGmtString(DateFormat format) const;
  // Short date "20190101" used by request signing.
  std::string ToGmtDateStamp() const;

  // Comparisons ignore the validity flag, so an unset time equals the epoch itself.
  bool operator==(const DateTime& o) const { return millis_ == o.millis_; }
  bool operator<(const DateTime& o) const { return millis_ < o.millis_; }

 private:
  int64_t millis_ = 0;
  bool valid_ = false;
};

}  // namespace Utils
}  // namespace Aws
