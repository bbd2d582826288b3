// A bounded wait for an answer a test cannot go on without: the done
// function it waits for often points at the test's own frame, so the test
// may not return early. A missing answer ends the process with a line that
// names the waiting place, instead of hanging the test until the runner
// kills it.
//
// Threads: call from the test's thread; the promise is set from any thread.
// No callbacks of its own.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <source_location>

namespace tarvex::testing {

inline constexpr std::chrono::seconds kAnswerLimit{60};

template <typename T>
T AwaitOrAbort(std::future<T> f, std::chrono::milliseconds limit = kAnswerLimit,
               std::source_location where = std::source_location::current()) {
  if (f.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "%s:%u: no answer within %lld ms\n", where.file_name(), where.line(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::abort();
  }
  return f.get();
}

}  // namespace tarvex::testing
