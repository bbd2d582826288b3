// Closures with a joint behaviour: barriers, expiry and bounded fan-out.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "open_util/thread/closure_runner.h"

namespace tarvex::thread {

class ClosureUtil {
 public:
  // Runs `done_closure` once, during the `count`-th call of the returned
  // closure (after that call's `per_call_closure`).
  static std::function<void()> CreateBarrierClosure(
      int count, std::function<void()> done_closure,
      std::function<void()> per_call_closure = nullptr);

  // Exactly one of `closure` (when the returned closure is called first) and
  // `expire_closure` (when `timeout_msecs` pass first, on `runner`) runs.
  static std::function<void()> CreateTimedExpireClosure(std::function<void()> closure,
                                                        int timeout_msecs,
                                                        std::function<void()> expire_closure,
                                                        std::shared_ptr<ClosureRunner> runner);

  // Runs worker(i, completion) for each index, at most `max_concurrency` at
  // a time; `done_closure` runs after every worker called its completion.
  static void SpawnWorkersAndJoin(int num_workers, std::function<void()> done_closure,
                                  std::function<void(int, std::function<void()>)> worker,
                                  int max_concurrency);
  static void SpawnWorkerVecAndJoin(std::vector<std::function<void(std::function<void()>)>> workers,
                                    std::function<void()> done_closure, int max_concurrency);
};

}  // namespace tarvex::thread
