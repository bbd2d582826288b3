// A bounded wait for an answer a test cannot go on without: the done
// function it waits for often points at the test's own frame, so the test
// may not return early. A missing answer ends the process with a line that
// names the waiting place, instead of hanging the test until the runner
// kills it.
//
// Threads: call from the test's thread; the promise is set from any thread.
// No callbacks of its own. ReapOrKill does the same for a child process.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <source_location>
#include <thread>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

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

// Reaps the child `pid`, polling every 10 ms; one still running after
// `limit` is killed (SIGKILL) and reaped, and the answer is false. Its wait
// status goes to *status.
inline bool ReapOrKill(pid_t pid, int* status, std::chrono::milliseconds limit = kAnswerLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tarvex::testing
