// Steady-clock time points.

#pragma once

#include <chrono>
#include <cstdint>

namespace tarvex {

class MonotonicTime {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // With --monotonic_time_extra_check never returns less than an earlier call.
  static TimePoint Now();

  static int64_t NowUsecs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               Now().time_since_epoch())
               .count() /
           1000;
  }
};

class ApproxMonotonicTime {
 public:
  // Coarse monotonic clock in microseconds.
  static int64_t NowUsecs();
};

}  // namespace tarvex
