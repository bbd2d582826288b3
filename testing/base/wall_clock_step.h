#pragma once

// Steps the wall clock of the test process, as an administrator or NTP
// would. A binary that links testing_wall_clock_step sees every
// CLOCK_REALTIME read (clock_gettime, std::chrono::system_clock) shifted by
// the step; the monotonic clocks are untouched. Any thread may call it.

#include <cstdint>

namespace tarvex::testing {

// Adds 'secs' (negative: back) to the wall clock from now on.
void StepWallClock(int64_t secs);
// The total step so far.
int64_t WallClockStepSecs();

}  // namespace tarvex::testing
