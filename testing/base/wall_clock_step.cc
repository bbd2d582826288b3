#include "testing/base/wall_clock_step.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace tarvex::testing {
namespace {
std::atomic<int64_t> step_secs{0};
}  // namespace

void StepWallClock(int64_t secs) { step_secs.fetch_add(secs); }
int64_t WallClockStepSecs() { return step_secs.load(); }

}  // namespace tarvex::testing

// Takes the place of the C library's clock_gettime in the test binary (and,
// through symbol interposition, in the libraries it loads).
extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) {
  const long rc = syscall(SYS_clock_gettime, clock, ts);
  if (rc == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
    ts->tv_sec += tarvex::testing::step_secs.load(std::memory_order_relaxed);
  }
  return static_cast<int>(rc);
}
