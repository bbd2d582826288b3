// Throughput runs of the coordination benchmark over any load target: N
// threads, each with one call in flight, for a fixed time.
//
// - "writes": compare-and-set writes, each thread on its own key
//   "<prefix>b<thread>" (read once for its version, then each write expects
//   the version the last one made).
// - "reads": reads spread over the `keys` keys "<prefix>b<i>", written once
//   first when absent.
//
// Threads: Run blocks; the target is called from the N threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "zentor/testing/load/load_target.h"

namespace tarvex::zentor::testing {

struct BenchOptions {
  std::string mode = "writes";  // "writes" or "reads"
  int inflight = 16;
  int64_t duration_ms = 10000;
  int keys = 16;
  int value_bytes = 100;
  std::string prefix = "bench/";
  int64_t op_timeout_ms = 10000;
};

struct BenchResult {
  int64_t ops = 0;     // answered with success
  int64_t errors = 0;  // refused or unanswered
  double seconds = 0;
  double PerSecond() const { return seconds > 0 ? ops / seconds : 0; }
};

// Returns false with *error set when the mode is unknown or the set-up
// writes fail.
bool RunBench(LoadTarget* target, const BenchOptions& options, BenchResult* result,
              std::string* error);

}  // namespace tarvex::zentor::testing
