// Step times of the coordination round, for the benchmark's per-round
// timeline.
//
// Off unless --zentor_round_trace_dir names a directory; then the process
// appends one line per step, "<CLOCK_MONOTONIC ns> <step> <key> <thread id>",
// to "<dir>/round_trace.<pid>" (the key: an instance number, or -1). One clock
// for every process of the machine, so the steps of the master and of its
// acceptors line up. Lines are buffered and written at most 50 ms after
// their step, and at exit. Any thread may call Mark; when off it costs one
// load.
#pragma once

#include <cstdint>

#include "open_util/misc/mem_tracer.h"

namespace tarvex::zentor {

class RoundTrace {
 public:
  static bool Enabled();
  // Records `step` (a string literal: kept by pointer until written) and,
  // when a tracer is given, prints it there too.
  static void Mark(const char* step, int64_t key = -1, misc::MemTracer* tracer = nullptr);
  // Writes the buffered lines now.
  static void Flush();
};

}  // namespace tarvex::zentor
