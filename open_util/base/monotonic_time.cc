/*
 * Reads the steady clock directly or, with the flag set, through a shared high-water mark that
 * threads advance by compare-and-swap, while the coarse reading bypasses both.
 */
#include "open_util/base/monotonic_time.h"

#include <time.h>

#include <atomic>
#include <cstring>

#include <gflags/gflags.h>
#include <glog/logging.h>

DEFINE_bool(monotonic_time_extra_check, false,
            "If set true, we will double check the time from steady_clock is "
            "monotonic.");

namespace tarvex {

namespace {
std::atomic<int64_t> last_monotonic_nsecs{0};
}  // namespace

MonotonicTime::TimePoint MonotonicTime::Now() {
  if (!FLAGS_monotonic_time_extra_check) {
    return std::chrono::steady_clock::now();
  }
  while (true) {
    int64_t last = last_monotonic_nsecs.load();
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // If another thread has published 105 and this one read 100, it returns 105, so time does not
    // step back between threads.
    if (last >= now) {
      return TimePoint(std::chrono::nanoseconds(last));
    }
    // A failed swap means the mark moved after it was loaded, so both values are read again.
    if (last_monotonic_nsecs.compare_exchange_strong(last, now)) {
      return TimePoint(std::chrono::nanoseconds(now));
    }
  }
}

int64_t ApproxMonotonicTime::NowUsecs() {
  struct timespec tp;
  CHECK_EQ(clock_gettime(CLOCK_MONOTONIC_COARSE, &tp), 0) << strerror(errno);
  return tp.tv_sec * 1000000 + tp.tv_nsec / 1000;
}

}  // namespace tarvex
